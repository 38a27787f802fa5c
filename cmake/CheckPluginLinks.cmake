# The check that libkxexport.so pays only for its main road: neither Qt (nor
# what comes with it: X11, xcb, OpenGL) nor ODBC is linked into it; those
# live in the modules beside it (cmake/KxModules.cmake).
#
# Configure time (included at the end of the top-level CMakeLists.txt):
#   kx_write_link_closure(<target> <file>) writes one line "<target> -> <library>"
#   for each library that a target linked into <target> links, directly or
#   through the libraries it links.
# Test time (cmake -DLINKS=<file> -DPLUGIN=<library file> -P CheckPluginLinks.cmake):
#   fails when a line names Qt, xcb or ODBC, or when ldd of the built
#   library names a Qt, X11, xcb, OpenGL or ODBC library.

set(_kx_forbidden_targets "^(Qt6::|PkgConfig::ODBC|PkgConfig::XCB|kx_platform_odbc$|kx_ui$|kx_desktop_qt$|kx_config_ui$)|(^|[-/])(odbc|odbcinst|Qt6[A-Za-z]*|xcb|X11|GL)$")
set(_kx_forbidden_files "lib(Qt[0-9A-Za-z]*|X11|X11-xcb|xcb[-a-z0-9]*|GL|GLX|EGL|OpenGL|odbc|odbcinst)\\.so")

include(${CMAKE_CURRENT_LIST_DIR}/KxTargetLinks.cmake)

function(_kx_link_walk target out_var seen_var)
  set(lines ${${out_var}})
  set(seen ${${seen_var}})
  kx_target_links(${target} libs public)
  foreach(lib ${libs})
    list(APPEND lines "${target} -> ${lib}")
    if(TARGET ${lib} AND NOT lib IN_LIST seen AND NOT lib MATCHES "${_kx_forbidden_targets}")
      list(APPEND seen ${lib})
      _kx_link_walk(${lib} lines seen)
    endif()
  endforeach()
  set(${out_var} ${lines} PARENT_SCOPE)
  set(${seen_var} ${seen} PARENT_SCOPE)
endfunction()

function(kx_write_link_closure target file)
  set(lines)
  set(seen ${target})
  _kx_link_walk(${target} lines seen)
  list(REMOVE_DUPLICATES lines)
  list(JOIN lines "\n" text)
  kx_write_if_changed(${file} "${text}\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED LINKS AND DEFINED PLUGIN)
  set(faults "")
  file(STRINGS ${LINKS} lines)
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+) -> (.+)$")
      set(lib "${CMAKE_MATCH_2}")
      get_filename_component(base "${lib}" NAME_WE)
      string(REGEX REPLACE "^lib" "" base "${base}")
      if(lib MATCHES "${_kx_forbidden_targets}" OR base MATCHES "^(odbc|odbcinst|Qt6[A-Za-z]*|xcb|X11|GL)$")
        string(APPEND faults "  ${line}\n")
      endif()
    endif()
  endforeach()
  execute_process(COMMAND ldd ${PLUGIN} OUTPUT_VARIABLE ldd RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd ${PLUGIN} failed")
  endif()
  string(REPLACE "\n" ";" ldd_lines "${ldd}")
  foreach(line ${ldd_lines})
    if(line MATCHES "${_kx_forbidden_files}")
      string(STRIP "${line}" line)
      string(APPEND faults "  ldd: ${line}\n")
    endif()
  endforeach()
  if(faults)
    message(FATAL_ERROR "libkxexport.so links what belongs in its modules (Qt, X11, OpenGL, ODBC):\n${faults}")
  endif()
  list(LENGTH lines count)
  message(STATUS "CheckPluginLinks: ${count} links of the plug-in's targets, none to Qt or ODBC")
endif()
