# Fails when a long option that `varnelo-collect --help` prints is missing from
# the manual page, so the page cannot fall behind the program.
#   cmake -DPROGRAM=<varnelo-collect> -DPAGE=<varnelo-collect.1> -P man_page_covers_help.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${PROGRAM}" --help
  OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help exited with ${status}")
endif()
string(REGEX MATCHALL "--[a-z][a-z-]*" helpOptions "${help}")
list(REMOVE_DUPLICATES helpOptions)
list(LENGTH helpOptions count)
# A help text without options means the program printed something else.
if(count LESS 10)
  message(FATAL_ERROR "only ${count} long options in --help: ${helpOptions}")
endif()

file(READ "${PAGE}" page)
# roff writes a dash as \- ; the page's options are whole words once unescaped,
# so --keyword is not taken for the start of --keywords.
string(REPLACE "\\-" "-" page "${page}")
string(REGEX MATCHALL "--[a-z][a-z-]*" pageOptions "${page}")

set(missing "")
foreach(option IN LISTS helpOptions)
  if(NOT option IN_LIST pageOptions)
    list(APPEND missing "${option}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from ${PAGE}: ${missing}")
endif()
message(STATUS "all ${count} long options of --help are in the page: ${helpOptions}")
