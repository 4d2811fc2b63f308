# Configures the release preset into a scratch folder and fails when it would
# build a test or a benchmark: the release build is the programs only.
# cmake -DSOURCE=<tree> -DBINARY=<scratch folder> -P release_preset_check.cmake
file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --preset release -B "${BINARY}" -DVARNELO_BUILD_APP=OFF
  WORKING_DIRECTORY "${SOURCE}"
  RESULT_VARIABLE configured
  OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the release preset does not configure")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" --build "${BINARY}" --target help
  OUTPUT_VARIABLE targets
  RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "cannot list the targets of the release build")
endif()
foreach(target varnelo-collect)
  if(NOT targets MATCHES "(^|\n)${target}:")
    message(FATAL_ERROR "the release build lacks ${target}")
  endif()
endforeach()
foreach(unwanted json_tests web_tests text_tests cli_tests varnelo_test_support)
  if(targets MATCHES "(^|\n)${unwanted}:")
    message(FATAL_ERROR "the release build would build ${unwanted}")
  endif()
endforeach()
if(targets MATCHES "(^|\n)[a-z_]*bench[a-z_]*:")
  message(FATAL_ERROR "the release build would build a benchmark")
endif()
file(REMOVE_RECURSE "${BINARY}")
