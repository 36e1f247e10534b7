# Every test of a build starts with the test launcher, which gives it a network of its own: lists
# the build's tests with their commands (ctest -N -V) and names each one that starts otherwise.
#
#   cmake -D CTEST=<ctest> -D BUILD_DIR=<build> -D LAUNCHER=<ze_test_launcher>
#         -P check_tests_launched.cmake
foreach(var CTEST BUILD_DIR LAUNCHER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_tests_launched: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" -N -V
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest -N -V failed (${result}):\n${errors}")
endif()
string(REGEX MATCH "Total Tests: ([0-9]+)" total "${listing}")
set(total ${CMAKE_MATCH_1})
if(NOT total)
  message(FATAL_ERROR "ctest listed no tests:\n${listing}")
endif()

# "<n>: Test command: <program> <arguments...>", one line per test, and "Test #<n>: <name>".
string(REGEX MATCHALL "[0-9]+: Test command: [^\n]*" commands "${listing}")
list(LENGTH commands listed)
set(strays "")
foreach(line IN LISTS commands)
  string(REGEX MATCH "^([0-9]+): Test command: (.*)$" parts "${line}")
  set(number ${CMAKE_MATCH_1})
  set(command "${CMAKE_MATCH_2}")
  string(FIND "${command}" "${LAUNCHER} " at)
  if(NOT at EQUAL 0)
    string(REGEX MATCH "Test +#${number}: ([^\n]*)" named "${listing}")
    string(APPEND strays "  ${CMAKE_MATCH_1}: ${command}\n")
  endif()
endforeach()
if(NOT listed EQUAL total)
  message(FATAL_ERROR "${total} tests, but ${listed} test commands in the listing:\n${listing}")
endif()
if(strays)
  message(FATAL_ERROR "tests that do not start with ${LAUNCHER} (a network of their own):\n"
                      "${strays}")
endif()
message(STATUS "all ${total} tests start with ${LAUNCHER}")
