# The layering check: every #include and every link of the layered folders
# stays within the layers of cmake/layers.txt.
#
# Configure time (included by the top-level CMakeLists.txt):
#   kx_write_link_graph(<file>) writes every target of the build with the
#   folder of its sources, and every library it links.
# Test time:
#   cmake -DSOURCE_DIR=<repository> [-DLAYERS=<file>] [-DLINK_GRAPH=<file>]
#         -P cmake/CheckLayers.cmake
#   reads the includes of the layered folders (and the link graph when given)
#   and fails on each one that breaks the layering:
#
# - A file includes headers of its own layer and the layers below, never one
#   above; a folder kept apart from its layer fellow does not include it.
#   Every quoted include is rooted at the repository
#   ("platform/rtl/Text.h"), but for the code Qt generates for a test's own
#   object class ("kxStyler_test.moc").
# - The folders above every layer (tools/, tests/, ...) may use all the
#   layers, and nothing in the layers includes them; tests/ (shared test
#   support) is included by tests (*_test.cpp) only.
# - Third-party headers, POSIX and Linux system headers (<unistd.h>,
#   <sys/...>, <cerrno>, ...), errno and the thread's last OS error
#   (platform/os/LastError.h) are used in the lowest layer only; the layers
#   above call them through it. Tests (*_test.cpp) may use them as peers and
#   oracles; cpp-httplib and nlohmann-json serve tests only. The folders of
#   the "qt" rules (config/dialog/) may include Qt.
# - A library target links libraries of its own layer and below, never a
#   test or tool library, and never reaches itself through its links (a
#   cycle); only the lowest layer links third-party libraries, PRIVATE where
#   its headers do not show them. A program built in a layered folder (a
#   test) links its own layer and below, the test support and what it needs
#   beside.
# - An allowance of cmake/layers.txt that no longer matches a fault is a fault
#   itself, so that the list only shrinks.

# ---- Configure time: the link graph -------------------------------------------

function(_kx_graph_targets dir out_var)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kx_graph_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/KxTargetLinks.cmake)

# Lines "target|<name>|<type>|<repository folder>|<sources, comma-separated>"
# and "link|<name>|<library>|ours or third|public or private".
function(kx_write_link_graph file)
  _kx_graph_targets(${CMAKE_SOURCE_DIR} targets)
  set(lines)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(abs_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${abs_dir})
    set(sources)
    get_target_property(raw ${target} SOURCES)
    if(raw)
      foreach(s ${raw})
        if(s MATCHES "^\\$<")
          continue()
        endif()
        if(NOT IS_ABSOLUTE "${s}")
          set(s "${abs_dir}/${s}")
        endif()
        file(RELATIVE_PATH s ${CMAKE_SOURCE_DIR} "${s}")
        if(NOT s MATCHES "^\\.\\./" AND NOT s MATCHES "^build/")
          list(APPEND sources "${s}")
        endif()
      endforeach()
    endif()
    string(REPLACE ";" "," sources "${sources}")
    list(APPEND lines "target|${target}|${type}|${dir}|${sources}")
    kx_target_links(${target} links public)
    foreach(lib ${links})
      set(kind third)
      if(TARGET ${lib})
        get_target_property(imported ${lib} IMPORTED)
        if(NOT imported)
          set(kind ours)
        endif()
      endif()
      set(scope private)
      if(lib IN_LIST public)
        set(scope public)
      endif()
      list(APPEND lines "link|${target}|${lib}|${kind}|${scope}")
    endforeach()
  endforeach()
  list(JOIN lines "\n" text)
  kx_write_if_changed(${file} "${text}\n")
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

# ---- Test time ------------------------------------------------------------------

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR is not set")
endif()
if(NOT LAYERS)
  set(LAYERS "${SOURCE_DIR}/cmake/layers.txt")
endif()

# The rule: cmake/layers.txt.
set(_layered "")
set(_apart "")        # "<folder>:<other folder>"
set(_allowed "")      # "<file>:<header | errno | last-error>"
set(_public_allowed "")  # "<target>:<library>"
set(_qt_folders "")   # folders whose files may include Qt
set(_rank 0)
file(STRINGS "${LAYERS}" _rule_lines ENCODING UTF-8)
foreach(_line ${_rule_lines})
  if(_line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" _words "${_line}")
  list(POP_FRONT _words _keyword)
  if(_keyword STREQUAL "layer")
    foreach(_folder ${_words})
      set(_layer_${_folder} ${_rank})
      list(APPEND _layered ${_folder})
    endforeach()
    math(EXPR _rank "${_rank} + 1")
  elseif(_keyword STREQUAL "above")
    # Names them for the reader: a folder in no layer is above every layer.
  elseif(_keyword STREQUAL "apart")
    list(POP_FRONT _words _first _second)
    list(APPEND _apart "${_first}:${_second}")
    if(_words)
      message(FATAL_ERROR "CheckLayers: ${LAYERS}: \"${_line}\": a folder kept apart has no exceptions")
    endif()
  elseif(_keyword STREQUAL "allow")
    list(GET _words 0 _file)
    list(GET _words 1 _what)
    list(APPEND _allowed "${_file}:${_what}")
  elseif(_keyword STREQUAL "qt")
    list(APPEND _qt_folders ${_words})
  elseif(_keyword STREQUAL "public")
    list(GET _words 0 _target)
    list(GET _words 1 _lib)
    list(APPEND _public_allowed "${_target}:${_lib}")
  else()
    message(FATAL_ERROR "CheckLayers: ${LAYERS}: \"${_line}\" is no rule")
  endif()
endforeach()
if(NOT _layered)
  message(FATAL_ERROR "CheckLayers: ${LAYERS} names no layer")
endif()
list(GET _layered 0 _lowest)

# Third-party headers by the start of their include path.
set(_third_party_pattern
  "^(curl/|sqlite3\\.h|sqlite3ext\\.h|libxml/|openssl/|zlib\\.h|zconf\\.h|zip\\.h|zipconf\\.h|pcre2\\.h|unicode/|systemd/|boost/|Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$|sql\\.h|sqlext\\.h|libstemmer\\.h|httplib\\.h|nlohmann/)")
set(_tests_only_pattern "^(httplib\\.h|nlohmann/)")
# POSIX and Linux system headers (the C and C++ standard headers are not
# among them, but for errno's).
set(_system_pattern
  "^(cerrno|errno\\.h|unistd\\.h|fcntl\\.h|dlfcn\\.h|pthread\\.h|sched\\.h|semaphore\\.h|spawn\\.h|poll\\.h|dirent\\.h|pwd\\.h|grp\\.h|termios\\.h|syslog\\.h|netdb\\.h|ifaddrs\\.h|utime\\.h|utmpx?\\.h|wordexp\\.h|glob\\.h|fnmatch\\.h|ftw\\.h|mntent\\.h|execinfo\\.h|elf\\.h|link\\.h|libgen\\.h|langinfo\\.h|iconv\\.h|strings\\.h|aio\\.h|mqueue\\.h|shadow\\.h|paths\\.h|malloc\\.h|alloca\\.h|features\\.h|err\\.h|error\\.h|getopt\\.h|sys/|linux/|asm/|bits/|gnu/|netinet/|arpa/|net/)")
set(_last_error_header "platform/os/LastError.h")

set(_qt_pattern "^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$)")

set(_faults "")
set(_allowances_used "")

# Records a fault of a file of the lowest layer's facilities, unless allowed.
macro(_kx_system_fault file what text)
  if("${file}:${what}" IN_LIST _allowed)
    list(APPEND _allowances_used "${file}:${what}")
  else()
    string(APPEND _faults "${file}: ${text}\n")
  endif()
endmacro()

set(_files_read 0)
foreach(_folder ${_layered})
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${_folder}")
    continue()
  endif()
  file(GLOB_RECURSE _files RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.hpp"
    "${SOURCE_DIR}/${_folder}/*.cpp" "${SOURCE_DIR}/${_folder}/*.cc"
    "${SOURCE_DIR}/${_folder}/*.inc")
  set(_rank ${_layer_${_folder}})
  foreach(_file ${_files})
    math(EXPR _files_read "${_files_read} + 1")
    set(_is_test FALSE)
    set(_qt FALSE)
    foreach(_q ${_qt_folders})
      string(FIND "${_file}" "${_q}/" _at)
      if(_at EQUAL 0)
        set(_qt TRUE)
      endif()
    endforeach()
    if(_file MATCHES "_test\\.(cpp|cc)$")
      set(_is_test TRUE)
    endif()
    set(_checks_system FALSE)
    if(NOT _folder STREQUAL _lowest AND NOT _is_test)
      set(_checks_system TRUE)
    endif()
    file(STRINGS "${SOURCE_DIR}/${_file}" _lines ENCODING UTF-8 REGEX "^[ \t]*#[ \t]*include")
    foreach(_line ${_lines})
      if(_line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(_path "${CMAKE_MATCH_1}")
        if(_is_test AND _path MATCHES "^[A-Za-z_]+\\.moc$")
          continue()  # Qt's generated code for a test's own object class
        endif()
        if(NOT _path MATCHES "^([A-Za-z_]+)/")
          string(APPEND _faults "${_file}: \"${_path}\" is not rooted at the repository\n")
          continue()
        endif()
        set(_top "${CMAKE_MATCH_1}")
        if(_top IN_LIST _layered)
          if(${_layer_${_top}} GREATER _rank)
            string(APPEND _faults "${_file}: \"${_path}\" climbs from ${_folder}/ to ${_top}/\n")
          elseif("${_folder}:${_top}" IN_LIST _apart)
            string(APPEND _faults "${_file}: \"${_path}\": ${_folder}/ uses no ${_top}/\n")
          elseif(_checks_system AND _path STREQUAL _last_error_header)
            _kx_system_fault(${_file} last-error
              "\"${_path}\": the last OS error is read in ${_lowest}/ only; answer it from there")
          endif()
        elseif(_top STREQUAL "tests")
          if(NOT _is_test)
            string(APPEND _faults "${_file}: \"${_path}\": test support outside a test\n")
          endif()
        else()
          string(APPEND _faults "${_file}: \"${_path}\": ${_top}/ is above every layer\n")
        endif()
      elseif(_line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
        set(_path "${CMAKE_MATCH_1}")
        if(_path MATCHES "${_system_pattern}")
          if(_checks_system)
            _kx_system_fault(${_file} ${_path}
              "<${_path}> is a system header; call the system through ${_lowest}/")
          endif()
        elseif(NOT _path MATCHES "${_third_party_pattern}")
          continue()
        elseif(_path MATCHES "${_tests_only_pattern}")
          if(NOT _is_test)
            string(APPEND _faults "${_file}: <${_path}> serves tests only\n")
          endif()
        elseif(_checks_system AND NOT (_qt AND _path MATCHES "${_qt_pattern}"))
          string(APPEND _faults
            "${_file}: <${_path}> is a third-party header; call it through ${_lowest}/\n")
        endif()
      endif()
    endforeach()
    if(_checks_system)
      # errno itself, however its header came in (comments and texts aside).
      file(STRINGS "${SOURCE_DIR}/${_file}" _lines ENCODING UTF-8 REGEX "(^|[^A-Za-z0-9_])errno([^A-Za-z0-9_]|$)")
      foreach(_line ${_lines})
        string(REGEX REPLACE "//.*$" "" _code "${_line}")
        string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" _code "${_code}")
        if(_code MATCHES "(^|[^A-Za-z0-9_])errno([^A-Za-z0-9_]|$)")
          _kx_system_fault(${_file} errno "reads errno; the failing call of ${_lowest}/ answers it")
          break()
        endif()
      endforeach()
    endif()
  endforeach()
endforeach()

if(_files_read EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources found below ${SOURCE_DIR}")
endif()

# ---- The link graph ---------------------------------------------------------------

set(_links_read 0)
if(LINK_GRAPH)
  file(STRINGS "${LINK_GRAPH}" _graph)
  set(_library_types STATIC_LIBRARY SHARED_LIBRARY MODULE_LIBRARY OBJECT_LIBRARY INTERFACE_LIBRARY)
  set(_libraries "")  # libraries of ours that link one of ours
  # A target's folder: that of its first source in the repository, else the
  # folder that made it.
  foreach(_line ${_graph})
    if(_line MATCHES "^target\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|(.*)$")
      set(_name "${CMAKE_MATCH_1}")
      set(_type_${_name} "${CMAKE_MATCH_2}")
      set(_dir "${CMAKE_MATCH_3}")
      string(REPLACE "," ";" _sources "${CMAKE_MATCH_4}")
      if(_sources)
        list(GET _sources 0 _dir)
      endif()
      string(REGEX REPLACE "/.*$" "" _top_${_name} "${_dir}")
    endif()
  endforeach()
  foreach(_line ${_graph})
    if(NOT _line MATCHES "^link\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)$")
      continue()
    endif()
    math(EXPR _links_read "${_links_read} + 1")
    set(_from "${CMAKE_MATCH_1}")
    set(_to "${CMAKE_MATCH_2}")
    set(_kind "${CMAKE_MATCH_3}")
    set(_scope "${CMAKE_MATCH_4}")
    # The links between libraries of ours, for the cycle check below.
    if(_kind STREQUAL "ours" AND _type_${_from} IN_LIST _library_types AND _type_${_to} IN_LIST _library_types)
      list(APPEND _next_${_from} ${_to})
      list(APPEND _libraries ${_from})
    endif()
    set(_folder "${_top_${_from}}")
    if(NOT _folder IN_LIST _layered)
      continue()
    endif()
    set(_rank ${_layer_${_folder}})
    set(_library FALSE)
    if(_type_${_from} IN_LIST _library_types)
      set(_library TRUE)
    endif()
    if(_kind STREQUAL "ours")
      set(_top "${_top_${_to}}")
      if(_top IN_LIST _layered)
        if(${_layer_${_top}} GREATER _rank)
          string(APPEND _faults "${_from} (${_folder}/) links ${_to} (${_top}/): a link climbs a layer\n")
        elseif("${_folder}:${_top}" IN_LIST _apart)
          string(APPEND _faults "${_from} (${_folder}/) links ${_to}: ${_folder}/ uses no ${_top}/\n")
        endif()
      elseif(_library)
        string(APPEND _faults "${_from} (${_folder}/) links ${_to} (${_top}/), which is above every layer\n")
      endif()
    elseif(_library)
      if(NOT _folder STREQUAL _lowest)
        string(APPEND _faults
          "${_from} (${_folder}/) links the third-party library ${_to}: only ${_lowest}/ links them\n")
      elseif(_scope STREQUAL "public" AND NOT "${_from}:${_to}" IN_LIST _public_allowed)
        string(APPEND _faults
          "${_from} links the third-party library ${_to} PUBLIC: link it PRIVATE where it is used\n")
      endif()
    endif()
  endforeach()
  if(_links_read EQUAL 0)
    message(FATAL_ERROR "CheckLayers: ${LINK_GRAPH} holds no link")
  endif()
  # No library of ours reaches itself through its links: folders that call
  # each other build one library.
  list(REMOVE_DUPLICATES _libraries)
  foreach(_start ${_libraries})
    set(_seen "")
    set(_work ${_next_${_start}})
    while(_work)
      list(POP_FRONT _work _lib)
      if(_lib IN_LIST _seen)
        continue()
      endif()
      list(APPEND _seen ${_lib})
      list(APPEND _work ${_next_${_lib}})
    endwhile()
    if(_start IN_LIST _seen)
      string(APPEND _faults "${_start} links itself through the libraries it links (a link cycle)\n")
    endif()
  endforeach()
endif()

# An allowance that matched nothing is stale.
foreach(_a ${_allowed})
  if(NOT _a IN_LIST _allowances_used)
    string(APPEND _faults "${LAYERS}: the allowance \"${_a}\" matches nothing; remove it\n")
  endif()
endforeach()

if(_faults)
  message(FATAL_ERROR "Includes and links that break the layering:\n${_faults}")
endif()
message(STATUS "CheckLayers: ${_files_read} files and ${_links_read} links, each within its layer")
