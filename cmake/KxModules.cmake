# The plug-in and its modules: shared objects that go into one folder,
# KX_PLUGIN_OUTPUT_DIR, where the plug-in finds its modules beside itself
# (platform/os/Modules.h).
set(KX_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/export)

# kx_plugin_object(<target> MAP <version script>)
#
# Makes the shared library <target> one of the plug-in's objects: built into
# KX_PLUGIN_OUTPUT_DIR, exporting only the symbols of its version script,
# keeping the static libraries it links hidden (each object has its own
# copy), and keeping its statics' destructors for its own finalisation
# (platform/os/StaticDestructors.h).
function(kx_plugin_object target)
  cmake_parse_arguments(ARG "" "MAP" "" ${ARGN})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${KX_PLUGIN_OUTPUT_DIR}
    LINK_DEPENDS ${ARG_MAP})
  target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_MAP} -Wl,--exclude-libs,ALL
    -Wl,--wrap=__cxa_atexit)
  if(NOT KX_BUILD_FUZZ)
    # clang leaves the sanitizer runtime out of shared libraries; the fuzz
    # build resolves it from the executable.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
