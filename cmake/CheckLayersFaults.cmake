# cmake -DSOURCE_DIR=<repository> -DSCRATCH=<folder> -P cmake/CheckLayersFaults.cmake
#
# The layering check (cmake/CheckLayers.cmake) against small trees with one
# planted fault each: every tree must fail, naming the fault, and the clean
# tree must pass. The trees follow the repository's cmake/layers.txt without
# its allowances.

cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT SCRATCH)
  message(FATAL_ERROR "CheckLayersFaults: SOURCE_DIR and SCRATCH are needed")
endif()

file(STRINGS "${SOURCE_DIR}/cmake/layers.txt" _rule_lines ENCODING UTF-8)
list(FILTER _rule_lines EXCLUDE REGEX "^allow[ \t]")
list(JOIN _rule_lines "\n" _rules)

# The clean tree: each layer includes the one below; the lowest layer uses
# the system; a test above it uses the system as a peer; the folder of a "qt"
# rule includes Qt.
set(_clean_files
  "platform/os/Thing.h|#pragma once\n#include <string>\n"
  "platform/os/Thing.cpp|#include \"platform/os/Thing.h\"\n#include <unistd.h>\n#include <cerrno>\n#define LAST errno\n"
  "text/kxText.cpp|#include \"platform/os/Thing.h\"\n// errno is read below, never here\n"
  "environment/kxEnv.h|#pragma once\n#include \"text/kxText.h\"\n"
  "config/kxConf.cpp|#include \"environment/kxEnv.h\"\n#define NAME \"errno\"\n"
  "config/kxConf_test.cpp|#include <unistd.h>\n#include <sys/stat.h>\n#include \"tests/support/Process.h\"\n"
  "config/dialog/kxForm.cpp|#include <QWidget>\n#include <QtGui/QPainter>\n#include \"config/kxConf.h\"\n"
  "plugin/kxExportLibrary.cpp|#include \"config/kxConf.h\"\n#include \"export/kxExport.h\"\n")
set(_clean_graph
  "target|kx_platform|STATIC_LIBRARY|platform|platform/os/Thing.cpp"
  "target|kx_text|STATIC_LIBRARY|text|text/kxText.cpp"
  "target|kx_config|STATIC_LIBRARY|config|config/kxConf.cpp"
  "target|kx_export|STATIC_LIBRARY|export|export/kxExport.cpp"
  "target|kxexport|SHARED_LIBRARY|plugin|plugin/kxExportLibrary.cpp"
  "target|kxConf_test|EXECUTABLE|config|config/kxConf_test.cpp"
  "target|kx_test_support|INTERFACE_LIBRARY|tests/support|"
  "link|kx_platform|ICU::uc|third|private"
  "link|kx_text|kx_platform|ours|public"
  "link|kx_config|kx_text|ours|public"
  "link|kxexport|kx_config|ours|private"
  "link|kxexport|kx_export|ours|private"
  "link|kxConf_test|kx_test_support|ours|private"
  "link|kxConf_test|SQLite::SQLite3|third|private")

# Each case, its items joined by "@@": a name, then "file|<path>|<text>" (a
# planted file; texts hold no ";"),
# "link|..." or "target|..." (planted graph lines), "rule|<line>" (a rule
# added to layers.txt), and "expect|<regular expression of the fault>".
set(_cases
  "POSIX header above platform/@@file|config/Planted.cpp|#include <unistd.h>\n@@expect|config/Planted.cpp: <unistd.h> is a system header"
  "system folder header@@file|environment/Planted.h|#  include <sys/stat.h>\n@@expect|environment/Planted.h: <sys/stat.h> is a system header"
  "errno header@@file|text/Planted.cpp|#include <cerrno>\n@@expect|text/Planted.cpp: <cerrno> is a system header"
  "errno read@@file|export/Planted.cpp|#define GONE (errno == 2)\n@@expect|export/Planted.cpp: reads errno"
  "last OS error@@file|system/Planted.cpp|#include \"platform/os/LastError.h\"\n@@expect|system/Planted.cpp: \"platform/os/LastError.h\": the last OS error"
  "third-party header@@file|config/Planted.cpp|#include <sqlite3.h>\n@@expect|config/Planted.cpp: <sqlite3.h> is a third-party header"
  "Qt outside its folders@@file|config/Planted.cpp|#include <QWidget>\n@@expect|config/Planted.cpp: <QWidget> is a third-party header"
  "another third-party header in a Qt folder@@file|config/dialog/Planted.cpp|#include <sqlite3.h>\n@@expect|config/dialog/Planted.cpp: <sqlite3.h> is a third-party header"
  "include climbs@@file|text/Planted.cpp|#include \"environment/kxEnv.h\"\n@@expect|text/Planted.cpp: \"environment/kxEnv.h\" climbs from text/ to environment/"
  "apart folders@@file|export/Planted.cpp|#include \"config/kxConf.h\"\n@@expect|export/Planted.cpp: \"config/kxConf.h\": export/ uses no config/"
  "the plug-in's entry in export/@@file|export/kxExportLibrary.cpp|#include \"config/kxConf.h\"\n@@expect|export/kxExportLibrary.cpp: \"config/kxConf.h\": export/ uses no config/"
  "include climbs to the plug-in@@file|config/Planted.cpp|#include \"plugin/kxModuleList.h\"\n@@expect|config/Planted.cpp: \"plugin/kxModuleList.h\" climbs from config/ to plugin/"
  "test support in a library@@file|config/Planted.cpp|#include \"tests/support/Process.h\"\n@@expect|test support outside a test"
  "link climbs@@link|kx_text|kx_config|ours|public@@expect|kx_text \\(text/\\) links kx_config \\(config/\\): a link climbs"
  "link apart@@link|kx_export|kx_config|ours|public@@expect|kx_export \\(export/\\) links kx_config: export/ uses no config/"
  "link climbs to the plug-in@@target|kx_plugin|STATIC_LIBRARY|plugin|plugin/kxModuleList.cpp@@link|kx_export|kx_plugin|ours|public@@expect|kx_export \\(export/\\) links kx_plugin \\(plugin/\\): a link climbs"
  "third-party link above platform/@@link|kx_config|ICU::uc|third|private@@expect|kx_config \\(config/\\) links the third-party library ICU::uc"
  "third-party link public@@link|kx_platform|ZLIB::ZLIB|third|public@@expect|kx_platform links the third-party library ZLIB::ZLIB PUBLIC"
  "library links test support@@link|kx_config|kx_test_support|ours|public@@expect|kx_config \\(config/\\) links kx_test_support \\(tests/\\), which is above every layer"
  "link cycle@@target|kx_system|STATIC_LIBRARY|system|system/kxSys.cpp@@link|kx_system|kx_text|ours|public@@link|kx_text|kx_system|ours|public@@expect|kx_text links itself through the libraries it links"
  "an exception to apart@@rule|apart export config export/kxExportLibrary.cpp@@expect|a folder kept apart has no exceptions"
  "stale allowance@@rule|allow config/kxConf.cpp cerrno no longer true@@expect|the allowance \"config/kxConf.cpp:cerrno\" matches nothing")

function(_kx_run_case name out_var)
  set(root "${SCRATCH}/${name}")
  file(REMOVE_RECURSE "${root}")
  set(rules "${_rules}")
  set(graph ${_clean_graph})
  foreach(f ${_clean_files})
    string(FIND "${f}" "|" bar)
    string(SUBSTRING "${f}" 0 ${bar} path)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${f}" ${bar} -1 text)
    file(WRITE "${root}/${path}" "${text}")
  endforeach()
  foreach(item ${ARGN})
    if(item MATCHES "^file\\|([^|]+)\\|(.*)$")
      file(WRITE "${root}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    elseif(item MATCHES "^(link|target)\\|")
      list(APPEND graph "${item}")
    elseif(item MATCHES "^rule\\|(.*)$")
      string(APPEND rules "\n${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(WRITE "${root}/layers.txt" "${rules}\n")
  list(JOIN graph "\n" graph_text)
  file(WRITE "${root}/graph.txt" "${graph_text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DLAYERS=${root}/layers.txt
      -DLINK_GRAPH=${root}/graph.txt -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${root}")
  # CMake wraps the lines of its messages.
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out}${err}")
  set(${out_var} "${rc}|${text}" PARENT_SCOPE)
endfunction()

set(_failures "")
_kx_run_case(clean result)
if(NOT result MATCHES "^0\\|")
  string(APPEND _failures "the clean tree fails:\n${result}\n")
endif()
set(_index 0)
foreach(_case ${_cases})
  string(REPLACE "@@" ";" _items "${_case}")
  list(POP_FRONT _items _name)
  set(_expect "")
  set(_plant "")
  foreach(_item ${_items})
    if(_item MATCHES "^expect\\|(.*)$")
      set(_expect "${CMAKE_MATCH_1}")
    else()
      list(APPEND _plant "${_item}")
    endif()
  endforeach()
  math(EXPR _index "${_index} + 1")
  _kx_run_case(case${_index} result ${_plant})
  if(result MATCHES "^0\\|")
    string(APPEND _failures "${_name}: the planted fault passes\n")
  elseif(NOT result MATCHES "${_expect}")
    string(APPEND _failures "${_name}: fails without naming the fault (${_expect}):\n${result}\n")
  endif()
endforeach()

if(_failures)
  message(FATAL_ERROR "The layering check misses planted faults:\n${_failures}")
endif()
list(LENGTH _cases _count)
message(STATUS "CheckLayersFaults: the clean tree passes, ${_count} planted faults fail")
