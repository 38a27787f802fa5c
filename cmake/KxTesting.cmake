include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KX_HAVE_LLD)

# kx_light_build(<target>)
#
# Test code compiles lighter than the libraries it tests: without
# optimisation and with line tables only, which halves its compile time. The
# libraries, the benchmarks and the programs the benchmarks drive keep the
# release flags whose code the benchmarks measure. Links go through lld when
# it is there.
function(kx_light_build target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>"
    "$<$<CONFIG:Release>:-O0>")
  get_target_property(type ${target} TYPE)
  if(KX_HAVE_LLD AND type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# Precompiled headers, one for the libraries and one for the test programs:
# - the libraries' (kx_library_pch): the standard headers that most of their
#   sources include, made with kx_platform; about a quarter of a library
#   source's compile time. Headers of ours stay out of it, so that a change
#   to one rebuilds only what includes it. Only in builds without
#   optimisation (Debug: the asan preset): with -O2, g++ 12 reports the
#   standard library's string code inlined from a precompiled header as out
#   of bounds (-Warray-bounds), which it does not when the header is read.
# - the test programs' (kx_test_pch): GoogleTest with the printers of
#   tests/support/TestPrinters.h and the standard headers that most tests
#   include, made with kx_test_main (below); it takes the place of the forced
#   include of TestPrinters.h, and of about a third of a test's compile time.
#   A test compiles position-independent as a library does (-fPIC, which Qt
#   asks of its users anyway), so that the one header fits all of them.
# A source sees what the header holds without including it; a build with
# CMAKE_DISABLE_PRECOMPILE_HEADERS (the fuzz preset) shows a missing include.
if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(KX_PCH OFF)
else()
  set(KX_PCH ON)
endif()
function(kx_library_pch target)
  if(NOT KX_PCH OR NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  if(target STREQUAL "kx_platform")
    target_precompile_headers(kx_platform PRIVATE <algorithm> <array> <atomic> <chrono> <cstdint>
      <functional> <map> <memory> <mutex> <optional> <string> <string_view> <thread> <unordered_map>
      <utility> <vector>)
  else()
    target_precompile_headers(${target} REUSE_FROM kx_platform)
  endif()
endfunction()
function(kx_test_pch target)
  if(NOT KX_PCH)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM kx_test_main)
  target_compile_options(${target} PRIVATE -fPIC)
  set_target_properties(${target} PROPERTIES KX_TEST_PCH ON)
endfunction()

# The exit code of a test program in which some test skipped itself and none
# failed (tests/support/TestMain.cpp): CTest reports it as skipped.
set(KX_TEST_SKIPPED_EXIT_CODE 77)

# The environment of tests that paint the settings dialog and compare its
# pictures: offscreen at 96 dots per inch without scaling, so pixels are the
# form's.
set(KX_CONFIG_UI_TESTENV QT_QPA_PLATFORM=offscreen QT_FONT_DPI=96 QT_ENABLE_HIGHDPI_SCALING=0)

if(KX_BUILD_TESTS)
  # Shared by every test binary: GoogleTest with our main (TestMain.cpp: a run
  # with skipped tests ends with KX_TEST_SKIPPED_EXIT_CODE), GMock,
  # and readable printing of UTF-16 texts (forced into every test source: by
  # the test programs' precompiled header, which kx_test_main makes, or
  # included by force where that header is not used).
  add_library(kx_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(kx_test_main PUBLIC GTest::gtest GTest::gmock)
  # On the source, not the target: the precompiled header is made with the
  # target's definitions, which every test must then share.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp PROPERTIES
    COMPILE_DEFINITIONS KX_TEST_SKIPPED_EXIT_CODE=${KX_TEST_SKIPPED_EXIT_CODE})
  kx_light_build(kx_test_main)
  if(KX_PCH)
    target_precompile_headers(kx_test_main PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestPrinters.h
      <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory> <optional> <set>
      <string> <string_view> <thread> <vector>)
  endif()
  add_library(kx_test_support INTERFACE)
  target_link_libraries(kx_test_support INTERFACE kx_test_main GTest::gtest GTest::gmock kx_platform)
  target_compile_options(kx_test_support INTERFACE
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KX_TEST_PCH>>>:SHELL:-include ${CMAKE_SOURCE_DIR}/tests/support/TestPrinters.h>")
endif()

# The tests' python3: the interpreter that python3 on PATH runs, asked once
# here and linked into a folder that comes first in every test's PATH. A
# version manager puts a shim on PATH (pyenv's is a shell script that looks
# the version up at every start): it costs about 2 s of processor time a
# start, which a test that runs python3 a hundred times as its oracle pays
# a hundred times, and a machine whose cores are busy many times over.
# Without python3 the folder stays empty and the tests find what PATH holds.
set(KX_TEST_TOOLS_DIR ${CMAKE_BINARY_DIR}/testtools)
if(KX_BUILD_TESTS)
  file(REMOVE ${KX_TEST_TOOLS_DIR}/python3)
  file(MAKE_DIRECTORY ${KX_TEST_TOOLS_DIR})
  execute_process(COMMAND python3 -c "import sys; sys.stdout.write(sys.executable)"
    OUTPUT_VARIABLE _kx_python RESULT_VARIABLE _kx_python_rc ERROR_QUIET TIMEOUT 600)
  if(_kx_python_rc EQUAL 0 AND IS_ABSOLUTE "${_kx_python}" AND EXISTS "${_kx_python}")
    file(CREATE_LINK ${_kx_python} ${KX_TEST_TOOLS_DIR}/python3 SYMBOLIC)
  endif()
endif()

# kx_test_tools_path(<test>...)
#
# Puts the tests' own tools (KX_TEST_TOOLS_DIR) first in the PATH of tests.
function(kx_test_tools_path)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "PATH=path_list_prepend:${KX_TEST_TOOLS_DIR}")
endfunction()

# kx_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>])
#
# One GoogleTest binary per module or area, registered with CTest. Every test
# runs with its own registry, installation root and temporary folder inside the
# build tree, UTC and a fixed locale, and with D-Bus addresses that lead
# nowhere (a test that needs a bus starts its own), so that no test touches
# the machine's real configuration or services and parallel tests do not see
# each other's files.
function(kx_add_test name)
  if(NOT KX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kx_test_support ${ARG_LIBS})
  kx_light_build(${name})
  kx_test_pch(${name})
  kx_add_test_run(${name} ${name} ENV ${ARG_ENV})
endfunction()

# kx_clear_test_settings()
#
# The tests of this folder run without the system's settings that a shell
# may hold (cmake/TestSettings.cmake): CTest unsets them before they run,
# whichever folder CTest starts in. kx_add_test_run calls it; a folder that
# registers tests with add_test alone calls it itself.
function(kx_clear_test_settings)
  set(file ${CMAKE_SOURCE_DIR}/cmake/TestSettings.cmake)
  get_property(files DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  if(NOT file IN_LIST files)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# kx_add_test_run(<name> <binary> [ENV <VAR=value...>] [LAUNCHER <command...>])
#
# Registers a run of the test binary <binary> as the test <name>, in the
# environment of kx_add_test (its own folders under <name>) plus ENV. A
# binary whose tests need separate processes (one Qt application each, say)
# is registered once per group, with GTEST_FILTER in ENV. LAUNCHER runs
# before the binary's path (a wrapper such as xvfb-run).
function(kx_add_test_run name binary)
  if(NOT KX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "ENV;LAUNCHER" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/testenv/${name})
  file(MAKE_DIRECTORY ${root}/registry ${root}/vanto ${root}/tmp)
  if(ARG_LAUNCHER)
    add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${binary}>)
  else()
    add_test(NAME ${name} COMMAND ${binary})
  endif()
  kx_clear_test_settings()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "VANTO_REGISTRY_DIR=${root}/registry;VANTOSYS=${root}/vanto;TMPDIR=${root}/tmp;TZ=UTC;LC_ALL=C.UTF-8;LANG=C.UTF-8;DBUS_SYSTEM_BUS_ADDRESS=unix:path=${root}/no-system-bus;DBUS_SESSION_BUS_ADDRESS=unix:path=${root}/no-session-bus;KX_SOURCE_DIR=${CMAKE_SOURCE_DIR};KX_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}"
    TIMEOUT 600
    SKIP_RETURN_CODE ${KX_TEST_SKIPPED_EXIT_CODE})
  kx_test_tools_path(${name})
endfunction()

# kx_folder_library(<target> DIRS <folder...> [JOIN] [LIBS <targets...>]
#                   [PRIVATE_LIBS <libraries...>] [TESTLIBS <targets...>]
#                   [EXCLUDE <folders or files...>] [TESTENV <VAR=value...>])
#
# One static library per subsystem folder: every .cpp below the folders except
# *_test.cpp, what lies below an EXCLUDE folder (a library of its own) and an
# EXCLUDE file. LIBS are linked PUBLIC, PRIVATE_LIBS (third-party libraries
# that no header of the folder shows) PRIVATE. With JOIN, the folder's
# sources join <target>, made by a folder before it (two folders of one layer
# that call each other build one library).
# Every *_test.cpp becomes its own test binary, named after the file, linked
# against the library, run with TESTENV added to its environment. Folders
# without sources yet give an INTERFACE library so that dependants can link
# them already.
function(kx_folder_library target)
  cmake_parse_arguments(ARG "JOIN" "" "LIBS;PRIVATE_LIBS;TESTLIBS;DIRS;EXCLUDE;TESTENV" ${ARGN})
  set(sources)
  set(tests)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    foreach(ex ${ARG_EXCLUDE})
      list(FILTER found EXCLUDE REGEX "/${ex}(/|$)")
    endforeach()
    foreach(f ${found})
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests ${f})
      elseif(NOT f MATCHES "/fuzz_[^/]*\\.cpp$")
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  if(ARG_JOIN)
    target_sources(${target} PRIVATE ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  elseif(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    kx_library_pch(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
  foreach(t ${tests})
    get_filename_component(tname ${t} NAME_WE)
    kx_add_test(${tname} SOURCES ${t} LIBS ${target} ${ARG_TESTLIBS} ENV ${ARG_TESTENV})
  endforeach()
endfunction()

# kx_test_links(<test> <libraries...>)
#
# A test program that calls a library itself (a third-party library as a
# peer or an oracle) links it itself; nothing when tests are not built.
function(kx_test_links test)
  if(TARGET ${test})
    target_link_libraries(${test} PRIVATE ${ARGN})
  endif()
endfunction()

# The database servers of the "db" tests: scripts/test-db-servers started by
# CTest itself before the first such test and stopped after the last, so
# that `ctest` alone runs every test. Servers that were already running
# (started by hand with `scripts/test-db-servers start`) are used and left
# running.
set(KX_DB_SERVERS_FILE "${CMAKE_SOURCE_DIR}/build/test-db-servers.txt" CACHE FILEPATH
  "The servers file of scripts/test-db-servers")
if(KX_BUILD_TESTS)
  kx_clear_test_settings()
  foreach(_step start stop)
    add_test(NAME kx_db_servers_${_step}
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-db-servers fixture-${_step})
    set_tests_properties(kx_db_servers_${_step} PROPERTIES
      ENVIRONMENT "KX_DB_SERVERS=${KX_DB_SERVERS_FILE}" LABELS db TIMEOUT 300)
    kx_test_tools_path(kx_db_servers_${_step})
  endforeach()
  set_tests_properties(kx_db_servers_start PROPERTIES FIXTURES_SETUP kx_db_servers)
  set_tests_properties(kx_db_servers_stop PROPERTIES FIXTURES_CLEANUP kx_db_servers)
endif()

# kx_db_test(<test>...)
#
# Marks tests that run against the database servers: they get the servers
# file, the label "db", and the servers started before them.
function(kx_db_test)
  foreach(name ${ARGN})
    if(TEST ${name})
      set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "KX_DB_SERVERS=${KX_DB_SERVERS_FILE}")
      set_property(TEST ${name} PROPERTY LABELS db)
      set_property(TEST ${name} PROPERTY FIXTURES_REQUIRED kx_db_servers)
    endif()
  endforeach()
endfunction()
