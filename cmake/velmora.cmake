# Helpers shared by every subsystem's CMakeLists.txt.

set(VELMORA_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# velmora_library(<name> SOURCES ... [DEPS ...]) defines the library velmora_<name>.
# Headers are included as "<folder>/<file>.hpp" from src/.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velmora_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(velmora_${name} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(velmora_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velmora_test(<name> SOURCES ... [DEPS ...]) defines the GoogleTest binary test_<name>,
# registered with CTest. Tests run with the tests/ folder as VELMORA_TEST_DIR.
function(velmora_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${VELMORA_WARNINGS})
  target_compile_definitions(test_${name} PRIVATE
    VELMORA_TEST_DIR="${PROJECT_SOURCE_DIR}/tests"
    VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# velmora_bench(<name> SOURCES ... [DEPS ...]) defines the benchmark program bench_<name>.
function(velmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

function(velmora_add_subdirs parent)
  file(GLOB children RELATIVE ${PROJECT_SOURCE_DIR}/${parent} CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${parent}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${parent}/${dir})
  endforeach()
endfunction()
