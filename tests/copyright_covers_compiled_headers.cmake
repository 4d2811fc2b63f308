# Fails when a header-only library compiled into the shipped programs has no
# stanza of its own in packaging/copyright: its licence wants its copyright
# notice and licence text to travel with the binaries.
#
# The headers are what the compiler reads: every source of the programs'
# targets (from compile_commands.json) is preprocessed with -M. A header outside
# the project's trees is looked up with dpkg -S; its package counts as
# header-only when it installs no library (lib*.so or lib*.a), so a new
# dependency is caught without a list here to keep up to date. Libraries the
# programs link against are left out: their own packages, which the .deb
# depends on, carry their copyright files.
#
# For each such header the stanza that decides it (the last one whose Files:
# pattern matches its path without the leading slash, as the copyright format
# rules) must not be the catch-all `*` of the project's own code, must name
# every copyright holder the header's own notice names, and must have the full
# text of each licence it gives.
#
#   cmake -DCOMPILE_COMMANDS=<build>/compile_commands.json -DTARGETS=<t1,t2,...>
#         -DCOPYRIGHT=<packaging/copyright> -DSOURCE=<tree> -DBINARY=<build>
#         -P copyright_covers_compiled_headers.cmake
cmake_minimum_required(VERSION 3.25)

# linux-libc-dev: the kernel's user-space API headers, pulled in by the C
# library's own headers (errno values, ioctl numbers); they hold constants and
# structure layouts only, and the kernel's licence excludes programs that use
# its system calls.
set(not_compiled_in_code linux-libc-dev)

string(REPLACE "," ";" TARGETS "${TARGETS}")
foreach(variable COMPILE_COMMANDS TARGETS COPYRIGHT SOURCE BINARY)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# Whitespace runs become one space, so wrapped fields compare as one line.
function(squeeze out text)
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- packaging/copyright, paragraph by paragraph ---------------------------
# Paragraph i has para_<i>_files (patterns), para_<i>_copyright,
# para_<i>_license (the first line) and para_<i>_text (the lines under it).
file(READ "${COPYRIGHT}" copyright)
# Semicolons and brackets would split or join CMake list items.
string(REPLACE ";" "<semicolon>" copyright "${copyright}")
string(REPLACE "[" "<bracket>" copyright "${copyright}")
string(REPLACE "]" "</bracket>" copyright "${copyright}")
string(REPLACE "\n" ";" lines "${copyright};")
set(count 0)
set(open FALSE)
set(field "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*$")
    set(open FALSE)
    set(field "")
    continue()
  endif()
  if(NOT open)
    math(EXPR count "${count} + 1")
    set(open TRUE)
    foreach(part files copyright license text)
      set(para_${count}_${part} "")
    endforeach()
  endif()
  if(line MATCHES "^([A-Za-z-]+):[ \t]*(.*)$")
    set(field "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    if(field STREQUAL "Files")
      string(APPEND para_${count}_files " ${value}")
    elseif(field STREQUAL "Copyright")
      string(APPEND para_${count}_copyright " ${value}")
    elseif(field STREQUAL "License")
      set(para_${count}_license "${value}")
    endif()
  elseif(field STREQUAL "Files")
    string(APPEND para_${count}_files " ${line}")
  elseif(field STREQUAL "Copyright")
    string(APPEND para_${count}_copyright " ${line}")
  elseif(field STREQUAL "License")
    string(APPEND para_${count}_text "${line}\n")
  endif()
endforeach()
if(count LESS 2)
  message(FATAL_ERROR "${COPYRIGHT} has ${count} paragraphs: not a copyright file")
endif()

# A Files: pattern as a regular expression: * is any run of characters
# (slashes included), ? one character, everything else itself.
function(pattern_regex out pattern)
  string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" pattern "${pattern}")
  string(REPLACE "*" ".*" pattern "${pattern}")
  string(REPLACE "?" "." pattern "${pattern}")
  set(${out} "^${pattern}$" PARENT_SCOPE)
endfunction()

# The full text of each licence of paragraph `at`: under its own License: line,
# or in a stand-alone License paragraph for every name of an `a or b` choice.
function(check_licence_text out at)
  set(problems "")
  squeeze(text "${para_${at}_text}")
  if(text STREQUAL "")
    string(REGEX REPLACE "[ \t]+(or|and)[ \t]+|,[ \t]*" ";" names "${para_${at}_license}")
    if(names STREQUAL "")
      list(APPEND problems "no License:")
    endif()
    foreach(name IN LISTS names)
      set(found FALSE)
      foreach(i RANGE 1 ${count})
        squeeze(body "${para_${i}_text}")
        if(para_${i}_files STREQUAL "" AND para_${i}_license STREQUAL name AND NOT body STREQUAL "")
          set(found TRUE)
        endif()
      endforeach()
      if(NOT found)
        list(APPEND problems "no text of the licence ${name}")
      endif()
    endforeach()
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

# --- the headers the programs' sources include -----------------------------
file(READ "${COMPILE_COMMANDS}" commands)
string(JSON entries LENGTH "${commands}")
if(entries EQUAL 0)
  message(FATAL_ERROR "${COMPILE_COMMANDS} is empty")
endif()
math(EXPR last "${entries} - 1")
set(headers "")
set(units_of "")
foreach(at RANGE ${last})
  string(JSON command GET "${commands}" ${at} command)
  string(JSON directory GET "${commands}" ${at} directory)
  string(JSON source GET "${commands}" ${at} file)
  if(NOT command MATCHES "CMakeFiles/([^/ ]+)\\.dir/")
    continue()
  endif()
  set(target "${CMAKE_MATCH_1}")
  if(NOT target IN_LIST TARGETS)
    continue()
  endif()
  list(APPEND units_of "${target}")
  if(NOT EXISTS "${source}")
    # AUTOMOC writes its sources during the build.
    message(FATAL_ERROR "${source} does not exist yet: build the programs first")
  endif()
  # The same compilation with -M instead of writing an object: the list of
  # every file it reads, system headers included, on standard output.
  separate_arguments(arguments UNIX_COMMAND "${command}")
  list(FIND arguments "-o" o)
  if(o EQUAL -1)
    message(FATAL_ERROR "no -o in ${command}")
  endif()
  list(REMOVE_AT arguments ${o})
  list(REMOVE_AT arguments ${o})
  list(REMOVE_ITEM arguments "-c")
  execute_process(COMMAND ${arguments} -M
    WORKING_DIRECTORY "${directory}"
    OUTPUT_VARIABLE rule ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot list the headers of ${source}:\n${errors}")
  endif()
  string(REGEX REPLACE "^[^:]*:" "" rule "${rule}")
  string(REPLACE "\\\n" " " rule "${rule}")
  separate_arguments(files UNIX_COMMAND "${rule}")
  set(outside 0)
  foreach(file IN LISTS files)
    file(REAL_PATH "${file}" file BASE_DIRECTORY "${directory}")
    cmake_path(IS_PREFIX SOURCE "${file}" NORMALIZE in_source)
    cmake_path(IS_PREFIX BINARY "${file}" NORMALIZE in_binary)
    if(NOT in_source AND NOT in_binary)
      list(APPEND headers "${file}")
      math(EXPR outside "${outside} + 1")
    endif()
  endforeach()
  # Every source includes at least the standard library.
  if(outside EQUAL 0)
    message(FATAL_ERROR "no header from outside the project in ${source}: the -M output was\n${rule}")
  endif()
endforeach()
foreach(target IN LISTS TARGETS)
  if(NOT target IN_LIST units_of)
    message(FATAL_ERROR "no source of ${target} in ${COMPILE_COMMANDS}")
  endif()
endforeach()
list(REMOVE_DUPLICATES headers)
list(LENGTH headers header_count)

# --- the packages they come from --------------------------------------------
execute_process(COMMAND dpkg-query -S ${headers}
  OUTPUT_VARIABLE owners ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REPLACE "\n" ";" owners "${owners}")
set(packages "")
set(owned "")
foreach(line IN LISTS owners)
  # "package[:arch][, package...]: path"; diversions are noted on lines of their own.
  if(line MATCHES "^diversion " OR NOT line MATCHES "^([^/]+): (/.*)$")
    continue()
  endif()
  set(path "${CMAKE_MATCH_2}")
  string(REPLACE "," ";" names "${CMAKE_MATCH_1}")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    string(REGEX REPLACE ":.*" "" name "${name}")  # libc6-dev:amd64
    list(APPEND packages "${name}")
    list(APPEND headers_of_${name} "${path}")
  endforeach()
  list(APPEND owned "${path}")
endforeach()
set(unowned "${headers}")
if(owned)
  list(REMOVE_ITEM unowned ${owned})
endif()
if(unowned)
  string(REPLACE ";" "\n  " unowned "${unowned}")
  message(FATAL_ERROR "headers from no Debian package; give them a stanza in "
    "${COPYRIGHT} and a place in this check:\n  ${unowned}\n${errors}")
endif()
list(REMOVE_DUPLICATES packages)

set(failures "")
foreach(package IN LISTS packages)
  execute_process(COMMAND dpkg-query -L ${package}
    OUTPUT_VARIABLE installed RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-query -L ${package} failed")
  endif()
  if(installed MATCHES "/lib[^/\n]*\\.(so|a)\n")
    message(STATUS "${package}: a library the programs link against")
    continue()
  endif()
  if(package IN_LIST not_compiled_in_code)
    message(STATUS "${package}: headers without code of their own")
    continue()
  endif()

  set(stanzas "")
  foreach(header IN LISTS headers_of_${package})
    string(REGEX REPLACE "^/" "" relative "${header}")
    # The last matching paragraph decides.
    set(decider "")
    set(decided_by "")
    foreach(i RANGE 1 ${count})
      separate_arguments(patterns UNIX_COMMAND "${para_${i}_files}")
      foreach(pattern IN LISTS patterns)
        pattern_regex(regex "${pattern}")
        if(relative MATCHES "${regex}")
          set(decider ${i})
          set(decided_by "${pattern}")
        endif()
      endforeach()
    endforeach()
    if(decider STREQUAL "" OR decided_by STREQUAL "*")
      list(APPEND failures "${package}: no stanza for ${relative}")
      continue()
    endif()
    list(APPEND stanzas ${decider})

    # The holders the header's own notice names, in the stanza's Copyright:.
    squeeze(holders "${para_${decider}_copyright}")
    if(holders STREQUAL "")
      list(APPEND failures "${package}: the stanza for ${relative} has no Copyright:")
    endif()
    file(STRINGS "${header}" notices LIMIT_INPUT 4096 REGEX "Copyright")
    foreach(notice IN LISTS notices)
      if(notice MATCHES "Copyright[ \t]*(\\([cC]\\))?[ \t]*[0-9][0-9, -]*[0-9],?[ \t]+(.+)$")
        set(holder "${CMAKE_MATCH_2}")
        string(REGEX REPLACE "[. ]*All rights reserved\\.?[ \t]*$" "" holder "${holder}")
        string(REGEX REPLACE "[. \t]+$" "" holder "${holder}")
        squeeze(holder "${holder}")
        string(FIND "${holders}" "${holder}" at)
        if(at EQUAL -1)
          list(APPEND failures "${package}: ${relative} names \"${holder}\", the stanza's Copyright: does not")
        endif()
      endif()
    endforeach()
  endforeach()

  list(REMOVE_DUPLICATES stanzas)
  set(named "")
  foreach(i IN LISTS stanzas)
    # A stanza is named by its first pattern.
    separate_arguments(patterns UNIX_COMMAND "${para_${i}_files}")
    list(GET patterns 0 files)
    list(LENGTH patterns more)
    if(more GREATER 1)
      string(APPEND files " ...")
    endif()
    string(APPEND named " (Files: ${files})")
    check_licence_text(problems ${i})
    foreach(problem IN LISTS problems)
      list(APPEND failures "${package}: the stanza Files: ${files} has ${problem}")
    endforeach()
  endforeach()
  list(LENGTH headers_of_${package} used)
  message(STATUS "${package}: header-only, ${used} headers compiled in, in the stanza${named}")
endforeach()

if(failures)
  list(REMOVE_DUPLICATES failures)
  string(REPLACE ";" "\n  " failures "${failures}")
  message(FATAL_ERROR "${COPYRIGHT} lacks what the programs compile in:\n  ${failures}")
endif()
string(REPLACE ";" ", " TARGETS "${TARGETS}")
message(STATUS "${header_count} headers from outside the project in ${TARGETS}")
