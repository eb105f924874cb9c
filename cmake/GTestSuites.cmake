# Registers the tests of a GoogleTest program with CTest.
#
# qm_add_gtests(<target> [PER_TEST] [TIMEOUT <s>] [LABELS <label>...])
#
# By default each test suite becomes one CTest test that runs the program once
# with --gtest_filter=<suite>.*: a sanitizer build pays a process start (about
# a second of CPU) per CTest test, and most suites are many quick cases.
# PER_TEST keeps one CTest test per case, for programs of a few slow cases
# that should spread over the cores.
#
# The program is listed after each build (as gtest_discover_tests does), so
# the CTest file always matches the program.
set(QM_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake)

function(qm_add_gtests target)
  cmake_parse_arguments(ARG "PER_TEST" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  string(REPLACE ";" "," labels "${ARG_LABELS}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
      -D "TEST_ENVIRONMENT=${QM_TEST_ENV}"
      -D "TEST_TIMEOUT=${ARG_TIMEOUT}"
      -D "TEST_LABELS=${labels}"
      -D "TEST_PER_CASE=${ARG_PER_TEST}"
      -D "CTEST_FILE=${ctest_file}"
      -P ${QM_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # A build of some targets only (the ThreadSanitizer build) has no list for
  # the others: CTest then skips them instead of failing.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE ${include_file} "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
