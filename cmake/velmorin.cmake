# Shared build settings and helpers for every target of the tree.

add_compile_options(-Wall -Wextra -Werror)

if(VELMORIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzzers' coverage instrumentation, for the engine's and the app
# library's code and the fuzz targets (engine/, the app library and fuzz/ add
# it; the tests and the app's program go without it).
set(VELMORIN_FUZZ_COVERAGE_OPTIONS "")
if(VELMORIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMORIN_FUZZ needs clang")
  endif()
  set(VELMORIN_FUZZ_COVERAGE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Programs are linked with lld when it is installed: the trees link about a
# hundred programs, each with the engine's debug information. (Debian 12's
# mold 1.10 can start the read-only-after-relocation range a few bytes before
# the writable segment, over an unmapped page, depending on section sizes;
# the loader then refuses the program with "cannot apply additional memory
# protection after relocation".)
option(VELMORIN_LLD "Link with lld when it is installed" ON)
if(VELMORIN_LLD)
  find_program(VELMORIN_LLD_PROGRAM NAMES ld.lld)
  if(VELMORIN_LLD_PROGRAM)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The tests' own code (tests/) is built for a short build: line tables only,
# which still give every failure and stack trace its file and line, and
# little optimisation: gcc's -Og in the normal tree (-O1's further passes took
# a third of a GoogleTest batch's compile time, while -O0 made the tests' own
# pixel and byte loops several times slower), none under the sanitizers. The
# test-support library and the corpus tools, which draw the pictures, PDFs
# and charts the tests read, are built with -O1 in the normal tree
# (VELMORIN_TEST_SUPPORT_OPTIONS), none under the sanitizers either. The
# engine and the app under test keep the tree's flags.
set(VELMORIN_TEST_CODE_OPTIONS "")
set(VELMORIN_TEST_SUPPORT_OPTIONS "")
if(VELMORIN_SANITIZE)
  set(VELMORIN_TEST_CODE_OPTIONS -O0 -g1)
  set(VELMORIN_TEST_SUPPORT_OPTIONS -O0 -g1)
elseif(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(VELMORIN_TEST_CODE_OPTIONS -Og -g1)
  set(VELMORIN_TEST_SUPPORT_OPTIONS -O1 -g1)
endif()

# Under the sanitizers the app library is built without optimisation (-O0),
# as the tests' own code is: optimising its instrumented code, most of it
# Qt's inline templates and the continuations of its futures, took about
# two thirds of the library's compile time, some five minutes of CPU, while
# its tests, most of whose time goes to Qt, the engine and waiting, take
# about half a minute more. Every access is still checked (the optimiser
# only ever removes checks), and stack traces keep their files and lines.
# The normal tree builds it with the tree's flags.
set(VELMORIN_APP_CODE_OPTIONS "")
if(VELMORIN_SANITIZE)
  set(VELMORIN_APP_CODE_OPTIONS -O0)
endif()

# Qt's and the standard library's headers that most of the application's
# files include: compiled once into a precompiled header for the app library
# and once for the app tests (velmorin_qt_pch), since Qt's headers are most of
# each file's compile time. Only headers from outside the tree go here, so a
# change of ours recompiles no more than it includes.
set(VELMORIN_QT_PCH_HEADERS
  <QByteArray> <QCoreApplication> <QDir> <QFile> <QFileInfo> <QFuture> <QHBoxLayout> <QLabel> <QList>
  <QObject> <QPainter> <QPointer> <QPushButton> <QString> <QTimer> <QToolButton> <QVBoxLayout> <QWidget>
  <functional> <memory> <optional> <string> <vector>)

# velmorin_qt_pch(TARGET [HEADERS ...]): TARGET's files are compiled with the
# precompiled Qt headers above and HEADERS. Clang's header leaves out its
# time stamp, so that ccache can reuse what used it.
function(velmorin_qt_pch target)
  target_precompile_headers(${target} PRIVATE ${VELMORIN_QT_PCH_HEADERS} ${ARGN})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# velmorin_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# An internal static library of the engine, compiled position independent so it
# can go into the shared library.
function(velmorin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velmorin_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
endfunction()

# The engine's libraries, the app's library and the test programs are unity builds: their
# sources are compiled in batches of VELMORIN_UNITY_BATCH_SIZE files, each batch one translation unit, so the headers they share (the
# standard library's, the test framework's) and their templates are
# compiled once a batch rather than once a file. Files of one batch share
# their anonymous namespaces, using-directives and macros, so the file-local
# helpers of a target's files need names of their own; every target also
# builds as one batch (-DVELMORIN_UNITY_BATCH_SIZE=0), which shows any clash
# a new file brings whatever batch it falls into. A file that cannot share a
# batch is kept out in its folder's CMakeLists.txt:
#   set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and velmorin_test(... NO_UNITY) keeps a whole test program out. Files with
# compile options of their own are compiled alone anyway, so gcc and clang
# may batch a folder differently. -DVELMORIN_UNITY_BUILD=OFF builds every
# file on its own.
option(VELMORIN_UNITY_BUILD "Build the engine libraries, the app library and the test programs in unity batches" ON)
set(VELMORIN_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch (0: all of a target in one)")

# velmorin_unity(TARGET): makes TARGET a unity build (see above).
function(velmorin_unity target)
  if(VELMORIN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMORIN_UNITY_BATCH_SIZE})
  endif()
endfunction()

# velmorin_unity_apart(TARGET APART files... [APART files...]): the files after
# each APART share a batch of their own rather than one of TARGET's batches,
# whose files have a file-local helper of the same name as one of theirs; two
# files whose helpers share a name go after different APARTs. TARGET's other
# files are batched as velmorin_unity does, in the same order and the same
# batches; a file kept out with SKIP_UNITY_BUILD_INCLUSION stays alone. Called
# in the folder that made TARGET, once all its sources are added; the files
# are named relative to that folder.
function(velmorin_unity_apart target)
  if(NOT VELMORIN_UNITY_BUILD)
    return()
  endif()
  get_target_property(folder ${target} SOURCE_DIR)
  set(group -1)
  set(apart "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "APART")
      math(EXPR group "${group} + 1")
      continue()
    endif()
    if(group LESS 0)
      message(FATAL_ERROR "velmorin_unity_apart: ${arg} comes before the first APART")
    endif()
    cmake_path(ABSOLUTE_PATH arg BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE file)
    set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${target}_apart_${group})
    list(APPEND apart ${file})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  set(index 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cxx|cc)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE file)
    get_source_file_property(skip ${file} SKIP_UNITY_BUILD_INCLUSION)
    if(file IN_LIST apart OR skip)
      continue()
    endif()
    set(batch 0)
    if(VELMORIN_UNITY_BATCH_SIZE GREATER 0)
      math(EXPR batch "${index} / ${VELMORIN_UNITY_BATCH_SIZE}")
    endif()
    set_source_files_properties(${file} PROPERTIES UNITY_GROUP ${target}_${batch})
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# velmorin_gtest_run(TARGET LABEL label [SHARDS n] [PROPERTIES prop value ...])
# Registers the GoogleTest program TARGET with CTest as one test named after
# it, every case in one process: a process per case would cost each case the
# program's start (a large part of a case's time under the sanitizers).
# SHARDS n splits a long program into n tests TARGET_shard<i>, each running
# every n-th case (GoogleTest's GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX), so
# that a parallel run is not left waiting on one program. A failing case is
# named in the program's output. PROPERTIES are set on every test made.
function(velmorin_gtest_run target)
  cmake_parse_arguments(ARG "" "LABEL;SHARDS" "PROPERTIES" ${ARGN})
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS_EQUAL 1)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${ARG_LABEL} ${ARG_PROPERTIES})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}_shard${index} COMMAND ${target})
    set_tests_properties(${target}_shard${index} PROPERTIES LABELS ${ARG_LABEL}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}" ${ARG_PROPERTIES})
  endforeach()
endfunction()

# velmorin_shared_pch(OWNER HEADERS ... [LIBS ...]): makes the target OWNER,
# whose only product is a precompiled header of HEADERS (with the include
# folders and definitions of LIBS) that the programs of the calling folder and
# those below it reuse (target_precompile_headers(x REUSE_FROM OWNER)). OWNER
# is built with exactly the flags those programs share: no definitions of a
# program's own (gcc ignores a precompiled header made with a macro its user
# lacks, and -Winvalid-pch makes that an error here), and -fPIE like an
# executable's files (both compilers refuse a header made for a library's
# -fPIC). Only headers from outside the tree go here, as in the Qt header
# above.
function(velmorin_shared_pch owner)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  # The target's one file is empty: the header is what it builds.
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header ${owner} is built with this file.\n")
  add_library(${owner} OBJECT ${source})
  set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${owner} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  target_link_libraries(${owner} PRIVATE ${ARG_LIBS})
  target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${owner} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# velmorin_test(NAME SOURCES ... LABEL label [DEPS ...] [NO_UNITY] [SHARDS n])
# One GoogleTest executable, registered with CTest under LABEL as one test
# (or SHARDS tests, see velmorin_gtest_run), compiled with the tests'
# precompiled header (velmorin_test_headers, tests/CMakeLists.txt).
function(velmorin_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "LABEL;SHARDS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_NO_UNITY)
    velmorin_unity(${name})
  endif()
  target_precompile_headers(${name} REUSE_FROM velmorin_test_headers)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmorin_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VELMORIN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  velmorin_gtest_run(${name} LABEL ${ARG_LABEL} SHARDS ${ARG_SHARDS})
endfunction()

# velmorin_engine_copies_first(TARGET LIBRARY ...): under the sanitizers the
# test program TARGET links the whole of each engine LIBRARY ahead of its own
# files. A template or inline function (the engine's own and the standard
# library's) is compiled into every file that uses it, and the linker keeps
# the copy of the first file that has one: the test's files, compiled without
# optimisation and first on the link line, so the engine's pixel loops ran
# the unoptimised copies the tests had made of them. Loading the library first
# keeps the engine's own, optimised as the engine is. Only for a library with
# no objects built at start-up, as all of it is loaded.
function(velmorin_engine_copies_first target)
  if(VELMORIN_SANITIZE)
    foreach(library ${ARGN})
      target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:${library}>"
        "LINKER:--no-whole-archive")
      # Also linked as usual: the program is then linked after the library
      # is built, and again when it changes.
      target_link_libraries(${target} PRIVATE ${library})
    endforeach()
  endif()
endfunction()

# velmorin_bench(NAME SOURCES ... [DEPS ...])
# A benchmark program, compiled with the app library's precompiled Qt headers
# when it builds on the app library and with the benchmarks' precompiled
# header (velmorin_bench_headers, bench/CMakeLists.txt) otherwise.
function(velmorin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} velmorin_test_support benchmark::benchmark)
  if(velmorin_app_lib IN_LIST ARG_DEPS)
    target_precompile_headers(${name} REUSE_FROM velmorin_app_lib)
  else()
    target_precompile_headers(${name} REUSE_FROM velmorin_bench_headers)
  endif()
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

# velmorin_moc_without_compiler_headers(): every AUTOMOC target of the tree
# runs moc through cmake/moc_without_compiler_headers.sh.in, which leaves the
# compiler's own include folders off moc's search path (CMake passes them to
# moc as well): moc then reads only our headers and Qt's, where the classes
# and macros it looks for are, and writes the same files (byte for byte) in
# a third of the time or less: a seventh for the app tests' files under
# clang, whose own folders moc read at length. Called at the end
# of the top-level CMakeLists.txt, once every target exists; the app's folder
# names Qt's moc in VELMORIN_QT_MOC.
function(velmorin_moc_without_compiler_headers)
  if(NOT VELMORIN_QT_MOC)
    return()
  endif()
  set(compiler_folders "")
  foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND compiler_folders " '${folder}'")
  endforeach()
  string(STRIP "${compiler_folders}" compiler_folders)
  set(script ${PROJECT_BINARY_DIR}/moc_without_compiler_headers.sh)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc_without_compiler_headers.sh.in ${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${script})
      endif()
    endforeach()
  endwhile()
endfunction()
