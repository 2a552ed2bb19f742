# Shared build helpers: warnings, sanitizers, and one-line declarations for
# libraries, tests, benchmarks and fuzz targets.

set(CT_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(CT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Graphics drivers stay mapped until exit so that leak reports can name what
  # they hold (see the source). Every target made from here on links it, and
  # programs export it so that the GL client library's dlclose calls reach it.
  add_library(ct_keep_gl_drivers OBJECT ${CMAKE_SOURCE_DIR}/cmake/sanitizer/keep_gl_drivers.cpp)
  link_libraries(ct_keep_gl_drivers)
  add_link_options(LINKER:--export-dynamic-symbol=dlclose)
endif()

# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name order.
function(ct_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${CMAKE_SOURCE_DIR}/${dir}/${child} ${CMAKE_BINARY_DIR}/${dir}/${child})
    endif()
  endforeach()
endfunction()

# Applies the project's warning set to a target.
function(ct_target_warnings target)
  target_compile_options(${target} PRIVATE ${CT_WARNINGS})
endfunction()

# Helpers every test and benchmark may use (tests/support): a temporary folder
# of the test's own, the OpenXR test runtime's set-up; and every such program
# starts without the simulated world's variables of the developer's shell.
add_library(ct_test_support INTERFACE)
target_include_directories(ct_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support)
target_sources(ct_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests/support/isolated_environment.cpp)

# ct_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [ENV VAR=value ...])
# One GoogleTest executable, registered with ctest as one test per case.
function(ct_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  ct_target_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ct_test_support GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${T_ENV}")
endfunction()

# ct_add_bench(NAME name SOURCES ... LIBS ...)
function(ct_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  ct_target_warnings(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} ct_test_support benchmark::benchmark Threads::Threads)
endfunction()

# ct_add_fuzz_target(NAME name SOURCES ... LIBS ... [CORPUS dir])
# With CT_FUZZ (clang) this builds a libFuzzer binary. With CT_BUILD_FUZZ_REPLAY
# (on in the test build) it also builds a replay binary that runs the stored
# corpus, and registers it as a test, so the corpus is exercised by the
# ordinary test run.
function(ct_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(CT_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined -g -O1)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME} PRIVATE ${F_INCLUDES})
  endif()
  if(CT_BUILD_FUZZ_REPLAY)
    add_executable(${F_NAME}_replay ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
    target_include_directories(${F_NAME}_replay PRIVATE ${F_INCLUDES})
    if(F_CORPUS)
      add_test(NAME fuzz_corpus.${F_NAME} COMMAND ${F_NAME}_replay ${F_CORPUS})
      set_tests_properties(fuzz_corpus.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
    endif()
  endif()
endfunction()
