# Build-time settings: linker and debug information.
include(CheckLinkerFlag)

# A faster linker when one is installed: linking the test programs with the
# whole tree and its debug information is a large part of a clean build.
set(RUVED_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the compiler's default), mold, lld or default")
set_property(CACHE RUVED_LINKER PROPERTY STRINGS auto mold lld default)
set(ruved_linkers ${RUVED_LINKER})
if(RUVED_LINKER STREQUAL "auto")
  set(ruved_linkers mold lld)
endif()
foreach(linker IN LISTS ruved_linkers)
  if(linker STREQUAL "default")
    break()
  endif()
  check_linker_flag(CXX "-fuse-ld=${linker}" RUVED_HAS_LD_${linker})
  if(RUVED_HAS_LD_${linker})
    add_link_options("-fuse-ld=${linker}")
    message(STATUS "Linking with ${linker}")
    break()
  elseif(NOT RUVED_LINKER STREQUAL "auto")
    message(FATAL_ERROR "RUVED_LINKER=${RUVED_LINKER}: the compiler cannot link with it")
  endif()
endforeach()

# Debug information: "full" (-g), "split" (full, but kept in .dwo files
# beside the objects: the linker does not copy it) or "lines" (-g1: line
# tables only, enough for backtraces; what CI builds use).
set(RUVED_DEBUG_INFO "full" CACHE STRING "Debug information: full, split or lines")
set_property(CACHE RUVED_DEBUG_INFO PROPERTY STRINGS full split lines)
if(RUVED_DEBUG_INFO STREQUAL "split")
  add_compile_options(-gsplit-dwarf)
elseif(RUVED_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
elseif(NOT RUVED_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "RUVED_DEBUG_INFO must be full, split or lines")
endif()

# Unity builds: a library's sources compiled a few at a time in one unit, so
# the Qt and boost headers they share are parsed once per batch. A file that
# cannot share a unit (names clashing in anonymous namespaces) is excluded in
# its folder with SKIP_UNITY_BUILD_INCLUSION.
option(RUVED_UNITY "Compile each library's sources in batches (unity build)" ON)
set(RUVED_UNITY_BATCH 32 CACHE STRING "Sources per unity unit")
set(RUVED_TEST_UNITY_BATCH 32 CACHE STRING "Sources per unity unit of a test program")

# Measured on 2 cores, no compiler cache, with other builds running on the machine:
# - unity: 8 sources of MiscClasses 44.7 s of CPU apart, 16.9 s as one unit; the unity libraries' compile steps 2720 s -> 1112 s.
# - all libraries alone (ninja ruved_*), unity on: 13 min 25 s wall, 0 warnings.
# - precompiled std/Qt/boost headers (94-210 MB): 6 library units 41.3 s CPU without, 44.7-49.6 s with; 5 test units 60.4 s -> 59.2 s: not used.
# - debug information: -g1 and -g0 compile alike (13.1 s vs 15.8 s for one unit): line tables kept for backtraces.
# - link steps: 59 links with mold take 58 s of the 11233 s of build steps: not merged further.
# - test programs: 171 of 225 test sources define helper names another one also defines: not in unity units.
# - ruved_engine and ruved_startup in unity batches too, 8 of 70 engine sources apart: ruved_engine
#   186 s -> 99 s wall (340 s -> 159 s of CPU), ruved_startup 95 s -> 57 s (168 s -> 85 s of CPU).
# - optimisation level, one unit at a time on a core of its own (s of CPU, -O2/-O1/-Og/-O0): test sources
#   15.7/22.0/18.2/14.5, 24.0/24.6/20.8/20.4, 9.3/8.8/9.5/8.5 (parsing, not optimising); library unity
#   units 16.1/13.6/12.2/12.3 and 19.6/14.6/12.7/14.0: -O2 kept (the tests' run time at -O1 not measured).
# - test programs in unity units (ruved_test_unity below): 247 of 254 test sources share units; six
#   that define helpers declared in the folder's headers and one with a Qt class compile alone.
#   Clean clone, `.ci/run` on 2 cores without cache: build 47:41 -> 28:53 (setup and configure included).
# - CTest running twice as many tests as cores: the test phase of that run took 18:08 against 15:00
#   before at one per core (tests not in tests/test_times.txt, the newer scenarios, start last): not kept.
# - the local platform's library in unity units: its sources define helpers of the same name
#   (put, finish): not done.
# - CTest slots (RUVED_TEST_SLOTS below): a whole-client scenario row uses some 30% of a core
#   (19.5 s of wall, 5.9 s of CPU); two slots per core, a row takes one and every other test two.
#   Test phase on 2 cores of a built tree (other cores loaded at 17-20): 17:33, every test passing.
# - scenario rows' platform poll hold 200 ms -> 1 s (each poll a new TLS connection): CPU of a row
#   5.9 s -> 3.5 s, its wall time alike (19.5 s, 19.7 s).
# - the 17 fuzz replay programs made one (fuzz_replay <harness>): 16 links and 16 compiles of the
#   replay main (5.4 s each on the loaded machine) fewer; one CTest case per corpus as before.
# - mold: installed by scripts/setup.sh and used by CI (checked in the build's link lines).
# - clean clone, `.ci/run` on 2 cores without cache, with the three above: 45:10 against 47:00
#   (setup, configure and build 28:21 against 28:53; tests 16:49 against 18:08), the other 6 cores
#   loaded at 13-23 throughout. On 6 cores (2-7, 12 slots) of a built tree, loaded at 18-23 by
#   other builds: tests 15:58. Per test, a process start (65 shared libraries, QApplication) costs
#   0.2-0.35 s of CPU on this machine: 3,400 of the 3,565 tests cost little else.
# - one CTest case per GoogleTest suite (cmake/RuvedTestSuites.cmake; long cases, the scenario rows
#   and cases that need a fresh process on their own): 3,604 CTest cases -> 733 for the same 3,587
#   GoogleTest cases (all counted in the run's output). Test phase on 2 cores (0-1, 4 slots) of a
#   built tree, the other cores loaded at 5-15: 17:33 -> 10:00, every test passing. The scenario
#   rows are now half of it (835 of 1,670 s of test time); their fixed 3 s quiet wait is kept:
#   what it covers (a new file held up to 0.55 s in the disk event stream, not yet seen by the
#   engine) has no query yet, and a shorter fixed wait would make the rows weaker.
# - test programs at -Og (RUVED_TEST_OPTIMISATION; the libraries stay at -O2): in a unity unit
#   of 8 test sources parsing is shared and optimisation is 57% of the time (-ftime-report); one
#   storage_tests unit 42.8 s of CPU at -O2, 27.9 s at -O1, 24.5 s at -Og, 21.0 s at -O0.
# - benchmarks: 389 of the 5,522 s of build steps of the last clean 2-core run (7%): compiles
#   298 s, links 24 s, moc's scan of each program 58 s and its empty unit 9 s. They have no Qt
#   class of their own: moc is off for them and for fuzz_replay (67 s fewer). One program with
#   sub-commands would save the 24 s of links only: not done.
# - clean clone, `.ci/run` on 2 cores without cache, with the three above: 32:49 against 45:10
#   (setup, configure and build 22:57 against 28:21; tests 9:52 against 16:49, all 732 passing),
#   the other 6 cores loaded at 5-28. Build steps 4,179 s of CPU against 5,280 s (test compiles
#   1,459 s against 2,479 s). tests/test_times.txt seeded from this machine's 2-core runs.
# - the README's test command on 8 cores, clean clone, cache warm (the machine loaded at 16-17
#   by other builds): 5:20 against 7:59 (build 1:15, tests 4:07 against 290 s); one scenario
#   row (LockedUpload) outlasted its wait. A first run whose clone path the cache did not know
#   (the unity units name their sources by absolute path, so the test units missed) took 10:54.
# - clean clone of 3ab2ac7, `.ci/run` on 2 cores without cache, the other 6 cores loaded at 6-15
#   by other builds: 29:26 (setup, configure and build 19:46, tests 580 s, all 741 passing);
#   build steps 3,600 s (libraries 1,613, test programs 1,350, benchmarks 353).
# - scenario rows waiting on the watchers' and the engine's own state (the stream's undelivered
#   changes, both process loops parked, then 0.5 s) instead of a fixed 3 s quiet period: the 54
#   rows of main and of this tree run at the same time on cores 2-7, 4 at once each, 811 s ->
#   481 s of row time. The announcements' 5 s life is still waited for: a download of the first
#   synchronisation, made before the watcher ran, leaves one that takes a row's edit of that file
#   for its echo (the edit is then not sent).
# - test programs in unity units of 32 sources (RUVED_TEST_UNITY_BATCH) instead of 8: engine_tests
#   and api_tests objects on 2 cores (0-1) without cache, 128 s -> 122 s at 16 -> 96 s at 32
#   (252 s -> 241 s -> 185 s of CPU). One test used `slots` (a Qt macro) as a name: renamed.
# - clean clone, `.ci/run` on 2 cores without cache, with the two above: 24:32 against 29:26 the
#   same day (setup, configure and build 17:23 against 19:46; tests 429 s against 580 s, all 742
#   passing); build steps 3,163 s against 3,600 s (test programs 878 s against 1,350 s). The
#   machine's load (the run's own 3-4 included) was 7-15 during the first half of the build and
#   1-6 after, against 10-17 throughout the run of main: the 20 min aim is not reached yet; the
#   libraries' compiles (1,795 s of steps) and the benchmarks' (247 s) are now the bulk.
# - the libraries' sources compiled alone were 1,137 s of the 1,931 s of library steps of that run
#   (157 objects): the widget kit and the local platform's library had no unity units at all, and the
#   api sources clashed only through copies of small helpers (now in api/api_helpers.h). Those three
#   in unity units, and every library in units of 32 sources instead of 8 (ruved_misc, ruved_model,
#   ruved_storage and ruved_http alone, 2 cores without cache: 309 s of CPU at 8, 251 s at 16, 224 s
#   at 32; 2:42, 2:16, 1:58 of wall): library steps 1,858 s -> 915 s (api 383 -> 57, widget kit
#   130 -> 12, local platform 156 -> 73, engine 205 -> 145). MiscClasses, model, platform, storage,
#   engine and start-up sources still compile apart where helper names clash.
# - the log writer's end waited up to two write intervals (200-400 ms) for its thread: every test
#   that reads its log back paid it (the 40 event mapping rows 8.7 s -> 0.7 s, api_tests' CTest run
#   on cores 2-7 72 s -> 33 s); the end now cuts the writer's pause short.
# - clean clone, `.ci/run` on 2 cores without cache, with the two above: 19:07 against 23:30
#   (setup, configure and build 12:29 against 16:33; tests 399 s against 418 s, all 745 passing);
#   build steps 2,275 s against 3,280 s (libraries 915, test programs 915, benchmarks 242). The
#   other cores' load (the run's own 3 included) 4-9. The test phase is slot-bound: scenario rows
#   489 s of one slot each and the other cases 542 s of two slots (1,573 slot-s over 4 slots).
# - the log's header without boost's thread header (most sources include the log): the header
#   alone 2.75 s -> 0.95 s of CPU to compile; single sources before and after, on cores 0 and 1
#   beside other builds, differ less than the same source run twice (crontask 3.3/2.4-2.9 s,
#   listener_test 8.1 and 5.9 s alike): kept, no figure of its own.
# - the fuzz replay program's 17 harness units in one unity unit: 76 s of steps -> 16 s.
# - clean build of those (setup, configure, build; no tests) on 2 cores without cache with the
#   machine loaded at 7.6-8.1 (the run's own 3 included): 14:53; library steps 1,140 s and test
#   programs' 1,045 s against 915 s and 915 s of the run above at load 4-9: the figures of one
#   build move by a fifth with the machine's load.
# - the cases other than the scenario rows, one at a time on a core of their own: 602 s of wall,
#   343 s of CPU (57%). Three slots per core (scripts/test.sh), a computing case two of them, on
#   the built tree above, cores 0 and 1: test phase 290 s against 399 s at two slots per core,
#   all 745 passing; the timing-sensitive rows 4 times over on cores 2-7 passing.
# - clean clone, `.ci/run` on 2 cores without cache, with all of the above (2345e21): 16:10 against
#   23:30 for main (setup, configure and build 11:38 against 16:33; tests 272 s against 418 s, all
#   745 passing, 0 warnings); build steps 2,127 s against 3,280 s (libraries 956, test programs 755,
#   benchmarks 198, fuzz replay 14). The machine's load (the run's own 3 included) 2.9-7.4.

# CTest slots of a test that computes: the test command (scripts/test.sh)
# runs three slots per core at once. A test takes this many (PROCESSORS),
# two thirds of a core (the cases other than the scenario rows compute about
# half of their time), except the whole-client scenarios: they mostly wait on
# the client and the platform, and take one.
set(RUVED_TEST_SLOTS 2)

# Test programs' own code at a lighter optimisation: in a unity unit of test
# sources, -O2's optimisation and code generation take most of the time,
# whereas the code under test (the libraries) keeps -O2.
set(RUVED_TEST_OPTIMISATION "-Og" CACHE STRING "Optimisation of the test programs' own sources (empty: the build type's)")

# ruved_test_optimisation(<target>): that level for a test program or library.
function(ruved_test_optimisation target)
  if(RUVED_TEST_OPTIMISATION)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${RUVED_TEST_OPTIMISATION}>)
  endif()
endfunction()

# ruved_build_speed(<target>): the settings above for one library.
function(ruved_build_speed target)
  if(RUVED_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${RUVED_UNITY_BATCH})
  endif()
endfunction()

# ruved_test_unity(<target> <sources...>): a test program's sources in unity
# units too. A test source puts everything after its includes in
# `namespace RUVED_UNITY_ID { ... }`, a name unique to each source within a
# unit, so helpers of the same name in two sources do not clash; a source
# without it (or with a Qt class of its own, which moc must see) compiles alone.
function(ruved_test_unity target)
  if(NOT RUVED_UNITY)
    target_compile_definitions(${target} PRIVATE RUVED_UNITY_ID=ruved_test_source)
    return()
  endif()
  foreach(source IN LISTS ARGN)
    file(STRINGS "${source}" wrapped REGEX "^namespace RUVED_UNITY_ID {")
    file(STRINGS "${source}" qt_class REGEX "Q_OBJECT")
    if(NOT wrapped OR qt_class)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_compile_definitions(${target} PRIVATE RUVED_UNITY_ID=ruved_test_source)
  # GCC takes a source included by the unit for a header, and a test class
  # deriving from a fixture in an anonymous namespace for a header's fault.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${RUVED_TEST_UNITY_BATCH}
    UNITY_BUILD_UNIQUE_ID RUVED_UNITY_ID)
endfunction()
