# ruved_library(<target> DEPENDS <libs...>)
# Builds every .cpp/.h of the calling folder (recursively) into one static library.
function(ruved_library target)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "/CMakeFiles/")
  # A sub-folder with a CMakeLists.txt of its own is a library of its own.
  file(GLOB_RECURSE nested_lists "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  foreach(nested IN LISTS nested_lists)
    get_filename_component(nested_dir "${nested}" DIRECTORY)
    set(kept "")
    foreach(source IN LISTS sources)
      string(FIND "${source}" "${nested_dir}/" at)
      if(NOT at EQUAL 0)
        list(APPEND kept "${source}")
      endif()
    endforeach()
    set(sources ${kept})
  endforeach()
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(cpp_sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
    ruved_build_speed(${target})
  else()
    # A folder whose code has not been written yet: headers only.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# ruved_test_folder(<folder> [WAITING] [DIRECTORY <dir>] [LABELS <labels...>] DEPENDS <libs...>)
# All <name>_test.cpp of the folder (the calling one unless DIRECTORY is
# given) are built into one test program "<folder>_tests": linking the whole
# tree once per folder instead of once per file. CTest runs each GoogleTest
# suite as one case (ruved_test_suites), long cases on their own. WAITING:
# cases that mostly wait (on the whole client and the platform) run one by
# one and take one CTest slot of the three a core has; the others take two
# (RUVED_TEST_SLOTS). LABELS: the CTest labels of its cases (ctest -L).
function(ruved_test_folder folder)
  cmake_parse_arguments(ARG "WAITING" "DIRECTORY" "DEPENDS;LABELS" ${ARGN})
  if(NOT ARG_DIRECTORY)
    set(ARG_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${ARG_DIRECTORY}/*_test.cpp")
  if(NOT tests)
    return()
  endif()
  set(target "${folder}_tests")
  add_executable(${target} ${tests})
  ruved_test_unity(${target} ${tests})
  ruved_test_optimisation(${target})
  # Next to the folder's other outputs, wherever it was declared: cases find
  # the fake platform's program relative to their own.
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${ARG_DIRECTORY}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${rel}")
  target_link_libraries(${target} PRIVATE ruved_testsupport ${ARG_DEPENDS} GTest::gtest GTest::gmock)
  if(RUVED_SANITIZE)
    # Qt's offscreen platform keeps a few objects until unload: not ours
    # (tests/support/lsan_suppressions.cpp).
    target_link_options(${target} PRIVATE "LINKER:--undefined=__lsan_default_suppressions")
  endif()
  set(timeout 300)
  set(slow_build "")
  if(RUVED_SANITIZE)
    # The client runs two to three times slower under AddressSanitizer: the
    # tests' waits for it are stretched, what they check is not.
    set(timeout 600)
    set(slow_build ENVIRONMENT_MODIFICATION "RUVED_TEST_TIME_FACTOR=set:${RUVED_ASAN_TIME_FACTOR}")
  endif()
  if(RUVED_TSAN)
    target_link_libraries(${target} PRIVATE ruved_tsan_support)
    # Memory-heavy cases run 20 times slower under ThreadSanitizer.
    set(timeout 1200)
    # The tests' waits for the client and the platform are stretched too;
    # what is checked after them is not (tests/support/time_factor.h).
    set(slow_build ENVIRONMENT_MODIFICATION "RUVED_TEST_TIME_FACTOR=set:${RUVED_TSAN_TIME_FACTOR}")
  endif()
  set(slots ${RUVED_TEST_SLOTS})
  if(ARG_WAITING)
    set(slots 1)
  endif()
  set(alone "")
  if(ARG_WAITING)
    set(alone ALONE)
  endif()
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS ${ARG_LABELS})
  endif()
  ruved_test_suites(${target} ${alone}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout} PROCESSORS ${slots} ${slow_build}
    ${labels})
endfunction()

# ruved_bench(<target> SOURCES <files...> DEPENDS <libs...>)
function(ruved_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
  # No Qt class of their own: moc's scan of every benchmark is left out.
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()
