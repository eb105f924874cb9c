# Script half of qm_add_gtests: lists the program's tests and writes the CTest
# file that registers them, one test per suite (or per case).
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${TEST_ENVIRONMENT} ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${TEST_WORKING_DIR}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "," ";" labels "${TEST_LABELS}")

set(content "# Written by GTestSuitesList.cmake from ${TEST_EXECUTABLE}\n")
set(suite "")
foreach(line IN LISTS lines)
  # A suite line: "Suite." (maybe "Prefix/Suite." and a "# TypeParam" note);
  # a case line: two blanks, the name, maybe "# GetParam() = ...".
  string(REGEX REPLACE "[ ]*#.*$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    # gtest_main prints a banner first; only "Name." lines are suites.
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_/]*\\.$")
      set(suite "")
      continue()
    endif()
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    if(NOT TEST_PER_CASE)
      list(APPEND names "${suite}")
      list(APPEND filters "${suite}.*")
    endif()
  elseif(TEST_PER_CASE AND NOT suite STREQUAL "")
    string(STRIP "${line}" case)
    list(APPEND names "${suite}.${case}")
    list(APPEND filters "${suite}.${case}")
  endif()
endforeach()

foreach(name filter IN ZIP_LISTS names filters)
  string(APPEND content
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
    " TIMEOUT ${TEST_TIMEOUT} ENVIRONMENT [==[${TEST_ENVIRONMENT}]==]")
  if(labels)
    string(APPEND content " LABELS [==[${labels}]==]")
  endif()
  string(APPEND content ")\n")
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
