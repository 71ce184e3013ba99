# Run by CTest before the tests (see ruved_test_suites in RuvedTestSuites.cmake):
# lists a test program's cases and writes one CTest case per GoogleTest suite,
# run as one process with --gtest_filter=<suite>.*. A case stays a CTest case
# of its own when the program asks for it (ALONE, or OWN_PROCESS names the
# case or "<suite>.*") or when the recorded times (TIMES, "name runs seconds"
# lines) give it ALONE_SECONDS or more, so that long cases still spread over
# the cores.
cmake_minimum_required(VERSION 3.25)

set(script "set(ruved_cases \"\")\n")

# add_test and its properties, as gtest_discover_tests writes them.
function(ruved_emit_case name)
  set(args "")
  foreach(arg IN LISTS ARGN)
    string(APPEND args " [==[${arg}]==]")
  endforeach()
  string(APPEND script "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==]${args})\n")
  string(APPEND script "list(APPEND ruved_cases [==[${name}]==])\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==] ${TEST_PROPERTIES})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the cases of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# Recorded times of single cases.
set(times "")
if(EXISTS "${TIMES}")
  file(STRINGS "${TIMES}" times REGEX "^[^ ]+ [0-9]+ [0-9.]+$")
endif()
foreach(line IN LISTS times)
  string(REGEX REPLACE "^([^ ]+) [0-9]+ ([0-9.]+)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 case)
  list(GET pair 1 seconds)
  set("time_${case}" "${seconds}")
endforeach()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(suites "")
foreach(line IN LISTS listing)
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^  ")
    string(REGEX REPLACE "\\.$" "" suite "${line}")
    list(APPEND suites "${suite}")
    set("cases_${suite}" "")
  else()
    string(STRIP "${line}" test)
    list(APPEND "cases_${suite}" "${test}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  set(grouped "")
  set(alone "")
  set(disabled "")
  foreach(test IN LISTS "cases_${suite}")
    set(case "${suite}.${test}")
    if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
      list(APPEND disabled "${case}")
    elseif(ALONE OR case IN_LIST OWN_PROCESS OR "${suite}.*" IN_LIST OWN_PROCESS)
      list(APPEND alone "${case}")
    elseif(DEFINED "time_${case}" AND NOT "${time_${case}}" LESS ALONE_SECONDS)
      list(APPEND alone "${case}")
    else()
      list(APPEND grouped "${test}")
    endif()
  endforeach()

  # A suite of one case saves nothing grouped, and a skip of its case still
  # shows (a group's run is never marked skipped: that would hide a failure).
  list(LENGTH grouped grouped_count)
  if(grouped_count EQUAL 1)
    list(APPEND alone "${suite}.${grouped}")
    set(grouped "")
  endif()
  foreach(case IN LISTS alone)
    ruved_emit_case("${case}" "--gtest_filter=${case}")
    string(APPEND script "set_tests_properties([==[${case}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
  endforeach()
  foreach(case IN LISTS disabled)
    string(REGEX REPLACE "(^|[./])DISABLED_" "\\1" shown "${case}")
    ruved_emit_case("${shown}" "--gtest_filter=${case}" "--gtest_also_run_disabled_tests")
    string(APPEND script "set_tests_properties([==[${shown}]==] PROPERTIES DISABLED TRUE)\n")
  endforeach()
  if(grouped)
    # The whole suite but the cases that run alone.
    set(filter "${suite}.*")
    if(alone OR disabled)
      string(JOIN ":" left_out ${alone} ${disabled})
      string(APPEND filter ":-${left_out}")
    endif()
    ruved_emit_case("${suite}.*" "--gtest_filter=${filter}")
  endif()
endforeach()

file(WRITE "${CTEST_FILE}" "${script}")
