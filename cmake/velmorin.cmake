# Shared build settings and helpers for every target of the tree.

add_compile_options(-Wall -Wextra -Werror)

if(VELMORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELMORIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORIN_FUZZ needs clang")
  endif()
  # Coverage instrumentation for everything; the fuzz targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# velmorin_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# An internal static library of the engine, compiled position independent so it
# can go into the shared library.
function(velmorin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
endfunction()

# velmorin_test(NAME SOURCES ... LABEL label [DEPS ...])
# One GoogleTest executable; its cases are registered with CTest under LABEL.
function(velmorin_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmorin_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VELMORIN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()

# velmorin_bench(NAME SOURCES ... [DEPS ...])
function(velmorin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmorin_test_support benchmark::benchmark)
endfunction()

# velmorin_fuzzer(NAME SOURCES ... [DEPS ...] CORPUS dir [MAX_LEN bytes] [WHOLE_FILES])
# A libFuzzer target; the test script runs each one briefly from CORPUS, with
# inputs up to MAX_LEN bytes when given (libFuzzer's own default otherwise).
# WHOLE_FILES: the inputs are whole files (a PDF, a page's content, a
# picture, a chart), so the run starts from inputs of any length up to
# MAX_LEN at once (-len_control=0) instead of growing them slowly from short
# ones.
function(velmorin_fuzzer name)
  cmake_parse_arguments(ARG "WHOLE_FILES" "CORPUS;MAX_LEN" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmorin_test_support)
  set(len_control "")
  if(ARG_WHOLE_FILES)
    set(len_control 0)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMORIN_FUZZERS "${name}=${ARG_CORPUS}=${ARG_MAX_LEN}=${len_control}")
endfunction()
