# What a target links, as both link checks read it (cmake/CheckPluginLinks.cmake,
# cmake/CheckLayers.cmake): the libraries of LINK_LIBRARIES and
# INTERFACE_LINK_LIBRARIES, "$<LINK_ONLY:...>" unwrapped, aliases resolved,
# generator expressions, flags and the markers CMake puts around links made
# from another folder ("::@(...)", "::@") left out.
include_guard(GLOBAL)

# kx_target_links(<target> <links var> <public var>): every library once in
# <links var>; those of INTERFACE_LINK_LIBRARIES also in <public var>.
function(kx_target_links target links_var public_var)
  get_target_property(type ${target} TYPE)
  set(properties INTERFACE_LINK_LIBRARIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(PREPEND properties LINK_LIBRARIES)
  endif()
  set(links)
  set(public)
  foreach(property ${properties})
    get_target_property(libs ${target} ${property})
    if(NOT libs)
      continue()
    endif()
    foreach(lib ${libs})
      set(visible ${property})
      if(lib MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(lib "${CMAKE_MATCH_1}")
        set(visible LINK_ONLY)
      endif()
      if(lib MATCHES "^\\$<" OR lib STREQUAL "" OR lib MATCHES "^-" OR lib MATCHES "^::@")
        continue()
      endif()
      if(TARGET ${lib})
        get_target_property(aliased ${lib} ALIASED_TARGET)
        if(aliased)
          set(lib ${aliased})
        endif()
      endif()
      list(APPEND links ${lib})
      if(visible STREQUAL "INTERFACE_LINK_LIBRARIES")
        list(APPEND public ${lib})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${links_var} ${links} PARENT_SCOPE)
  set(${public_var} ${public} PARENT_SCOPE)
endfunction()

# Writes Text to File, touching it only when it changed.
function(kx_write_if_changed file text)
  file(WRITE ${file}.new "${text}")
  configure_file(${file}.new ${file} COPYONLY)
endfunction()
