# Helpers shared by the folders' build files.

# tallyhop_glob(<var> <dir>): every .cpp below <dir>.
function(tallyhop_glob var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# tallyhop_test(<name> DIR <dir> LIBS <libs...>): one GoogleTest program of every .cpp in <dir>.
function(tallyhop_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} tallyhop_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TALLYHOP_BUILD_DIR="${CMAKE_BINARY_DIR}"
    TALLYHOP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TALLYHOP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures")
  # A program that compares reference pictures waits for the run's emptying of the difference folder
  # (tests/CMakeLists.txt), so that what the folder holds after a run is that run's.
  set(fixtures "")
  if("tallyhop_references" IN_LIST T_LIBS)
    set(fixtures FIXTURES_REQUIRED reference_diffs)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${fixtures})
endfunction()
