# ruved_test_suites(<target> [ALONE] PROPERTIES <properties...>)
# Registers a GoogleTest program's cases with CTest when the tests are run
# (as gtest_discover_tests' PRE_TEST mode does), one CTest case per suite:
# each case costs a process start (the shared libraries and a QApplication,
# 0.2-0.35 s of CPU), most cases far less. A case whose recorded time in
# tests/test_times.txt is RUVED_TEST_ALONE_SECONDS or more stays a CTest case
# of its own, as does every case of an ALONE program, so long cases still
# spread over the cores. A failure in a suite's run names the failing case in
# its output ("[  FAILED  ] Suite.Case").
#
# A case that needs a process of its own (it looks at the first use of
# something a process keeps) is named in the program's RUVED_OWN_PROCESS
# property: ruved_test_own_process(<target> <Suite.Case or Suite.*>...).
set(RUVED_TEST_ALONE_SECONDS 2 CACHE STRING "Recorded seconds from which a test case is a CTest case of its own")
set(ruved_test_suites_script "${CMAKE_CURRENT_LIST_DIR}/RuvedTestSuitesAdd.cmake")

function(ruved_test_suites target)
  cmake_parse_arguments(ARG "ALONE" "" "PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites")
  set(times "${PROJECT_SOURCE_DIR}/tests/test_times.txt")
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${base}_tests.cmake]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${times}]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${ruved_test_suites_script}]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    set(TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n"
    "    set(TEST_WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(TEST_PROPERTIES [==[${ARG_PROPERTIES}]==])\n"
    "    set(TEST_DISCOVERY_TIMEOUT 60)\n"
    "    set(TIMES [==[${times}]==])\n"
    "    set(ALONE ${ARG_ALONE})\n"
    "    set(OWN_PROCESS [==[$<TARGET_PROPERTY:${target},RUVED_OWN_PROCESS>]==])\n"
    "    set(ALONE_SECONDS ${RUVED_TEST_ALONE_SECONDS})\n"
    "    set(CTEST_FILE [==[${base}_tests.cmake]==])\n"
    "    include([==[${ruved_test_suites_script}]==])\n"
    "  endif()\n"
    "  include([==[${base}_tests.cmake]==])\n"
    "  # A suite's name is its case's: two programs with a suite of the same\n"
    "  # name would make two cases of one name.\n"
    "  foreach(ruved_case IN LISTS ruved_cases)\n"
    "    get_property(ruved_taken GLOBAL PROPERTY \"ruved_case_\${ruved_case}\" SET)\n"
    "    if(ruved_taken)\n"
    "      message(WARNING \"Two test programs have a case named \${ruved_case}: rename one suite\")\n"
    "    endif()\n"
    "    set_property(GLOBAL PROPERTY \"ruved_case_\${ruved_case}\" 1)\n"
    "  endforeach()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

function(ruved_test_own_process target)
  set_property(TARGET ${target} APPEND PROPERTY RUVED_OWN_PROCESS ${ARGN})
endfunction()
