# Build helpers: one line declares a deliverable, a program, an outside
# stand-in, an internal library, a test, a test-only module or a benchmark.

include_guard(GLOBAL)

option(CORVANA_WERROR "Treat warnings as errors" OFF)
option(CORVANA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CORVANA_TSAN "Build with ThreadSanitizer" OFF)
option(CORVANA_BENCHMARKS "Build the benchmarks" ON)
set(CORVANA_TEST_TIMEOUT 300 CACHE STRING "Seconds a test binary may run before ctest stops it")

# Every program and shared object lands in one program folder, as installed.
# Modules that only tests load live beside it, never in it.
set(CORVANA_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(CORVANA_TEST_MODULE_DIR "${CMAKE_BINARY_DIR}/testing")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CORVANA_BIN_DIR}")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CORVANA_BIN_DIR}")
# The installed run path ($ORIGIN, $ORIGIN/VDQ) is written over the build's
# in place, which only fits when the build's is at least as long: the same
# entries follow the program folder (they name it and its VDQ folder there
# too), however short the build folder's path.
set(CMAKE_BUILD_RPATH "${CORVANA_BIN_DIR}" "$ORIGIN" "$ORIGIN/VDQ")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(CORVANA_CCACHE ccache)
if(CORVANA_CCACHE)
  # ccache takes compiles that use precompiled headers only with these allowances.
  set(CORVANA_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros "${CORVANA_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${CORVANA_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CORVANA_CCACHE_LAUNCHER})
endif()

# lld links the many test binaries several times faster than ld.bfd.
find_program(CORVANA_LLD ld.lld)
if(CORVANA_LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # COM classes answer the reserved slots of their interfaces from one macro,
  # which overrides only where a base has the slot; GCC has no such warning.
  add_compile_options(-Wno-inconsistent-missing-override)
endif()
if(CORVANA_WERROR)
  add_compile_options(-Werror)
  # GCC 12's optimiser reports false positives inside the standard library's
  # string, regex and function code, and a COM object's use after a Release
  # that cannot have freed it; keep them visible without failing.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict -Wno-error=maybe-uninitialized
                        -Wno-error=stringop-overflow -Wno-error=array-bounds
                        -Wno-error=use-after-free)
  endif()
endif()
if(CORVANA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang links the ASan runtime statically into executables only, which
    # leaves a shared object's sanitizer symbols undefined (--no-undefined);
    # the shared runtime serves both, found through the build rpath.
    add_compile_options(-shared-libasan)
    add_link_options(-shared-libasan)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(CORVANA_ASAN_RUNTIME_DIR "${asan_runtime}" DIRECTORY)
    list(APPEND CMAKE_BUILD_RPATH "${CORVANA_ASAN_RUNTIME_DIR}")
    # The function check compares a callee's type with the pointer's by
    # type information, which our exports bound by name and called through
    # pointers to our own record types do not share across objects.
    add_compile_options(-fno-sanitize=function)
  endif()
  # Line tables are enough for the sanitizers' reports and cost a fifth of
  # full debug information; the optimiser would cost a third more compile
  # time (UBSan's checks make -O1 slow to compile) for tests that run in
  # seconds either way.
  string(REPLACE "-g" "" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  string(REPLACE "-g" "" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  add_compile_options($<$<CONFIG:Debug>:-O0> $<$<CONFIG:Debug>:-g1>)
endif()

if(CORVANA_TSAN)
  if(CORVANA_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer does not combine with AddressSanitizer: choose one")
  endif()
  # -O1 keeps the instrumented tests quick enough to run whole; line tables
  # are what the reports need.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options($<$<CONFIG:Debug>:-O1> $<$<CONFIG:Debug>:-g1>)
  string(REPLACE "-g" "" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  string(REPLACE "-g" "" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  add_link_options(-fsanitize=thread)
endif()

include(Dependencies)

# The test and benchmark frameworks' headers and the standard library's,
# precompiled once for all test binaries and once for all benchmarks
# instead of parsed again by every file they compile (seconds a file under
# the sanitizers). System headers only, so no change of ours rebuilds them.
set(CORVANA_STANDARD_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread> <vector>)
# Under the sanitizers the code of the tests themselves keeps AddressSanitizer,
# so a test reading what the code under test handed it is checked, and drops
# UBSan, which costs a third of a test file's compile time and checks only
# the test's own arithmetic and casts; the code under test keeps every check.
# Benchmarks, which CI builds but never runs, are not instrumented at all.
# A target takes the options of the precompiled headers it reuses.
function(corvana_check_sanitizers target headers)
  if(NOT CORVANA_SANITIZE)
    return()
  endif()
  if(headers STREQUAL "corvana_benchmark_headers")
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
  else()
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

function(corvana_precompiled_headers name)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/${name}.cpp" CONTENT "// Carries precompiled headers.\n")
  add_library(${name} OBJECT "${CMAKE_BINARY_DIR}/${name}.cpp")
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${CORVANA_STANDARD_HEADERS})
  corvana_check_sanitizers(${name} ${name})
endfunction()
corvana_precompiled_headers(corvana_test_headers GTest::gtest GTest::gmock)
target_precompile_headers(corvana_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
if(CORVANA_BENCHMARKS)
  corvana_precompiled_headers(corvana_benchmark_headers benchmark::benchmark)
  target_precompile_headers(corvana_benchmark_headers PRIVATE <benchmark/benchmark.h>)
endif()

# Adds the given top folders that hold a CMakeLists.txt.
function(corvana_add_components)
  foreach(top IN LISTS ARGN)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${top}/CMakeLists.txt")
      add_subdirectory("${top}")
    endif()
  endforeach()
endfunction()

# Adds every folder below the current one that holds a CMakeLists.txt, in
# sorted order, so components never edit a shared list.
function(corvana_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}"
       AND NOT child STREQUAL "tests" AND NOT child STREQUAL "bench"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Adds the current folder's tests/ and bench/ folders where they exist.
function(corvana_add_checks)
  foreach(child IN ITEMS tests bench)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Libraries, programs and modules compile in batches of their sources too:
# under the sanitizers most of a source's compile time goes to generating
# the inline and template code every file instantiates again, which a batch
# emits once. Batches of 12 compiled the platform layer and the settings
# library in two thirds of the time batches of 8 took and as fast as 16,
# and keep a library's last batch short on two cores. A batch is one
# file, so file-local names must differ within a target. A type of an
# unnamed namespace is fine there, so GCC's warning about its use is off.
set(CORVANA_BATCH_SIZE 12)
function(corvana_batch_code target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVANA_BATCH_SIZE})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# corvana_library(<name> [STATIC|SHARED] SOURCES ... [LINKS ...] [INCLUDES ...])
# An internal library of our own (the platform layer, built into programs).
function(corvana_library name)
  cmake_parse_arguments(A "STATIC;SHARED" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  corvana_batch_code(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_LINKS})
endfunction()

# corvana_deliverable(<Name> SOURCES ... [LINKS ...] [INCLUDES ...]
#                     [CXX_INTERFACE <namespace>...])
# A shared object named <Name>.so in the program folder, exporting only what
# CORVANA_EXPORT marks and, for a library of C++ classes, the namespaces
# CXX_INTERFACE names (cmake/deliverable_exports.map.in). Its code is
# compiled once into the object library <Name>_objects, which the tests of
# its internals link; more sources join with target_sources(<Name>_objects ...).
function(corvana_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;INCLUDES;CXX_INTERFACE" ${ARGN})
  add_library(${name}_objects OBJECT ${A_SOURCES})
  corvana_batch_code(${name}_objects)
  target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name}_objects PUBLIC ${A_LINKS})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objects>)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  # The namespaces' functions, data, vtables, typeinfo and thunks, by their
  # mangled names.
  set(CORVANA_CXX_INTERFACE "")
  foreach(namespace IN LISTS A_CXX_INTERFACE)
    string(LENGTH "${namespace}" length)
    set(n "N${length}${namespace}")
    string(APPEND CORVANA_CXX_INTERFACE
      "\n    _Z${n}*; _ZNK${length}${namespace}*; _ZT[VISTC]${n}*; _ZTh*_${n}*; _ZTv*_${n}*;")
  endforeach()
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${name}_exports.map")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/deliverable_exports.map.in" "${map}" @ONLY)
  target_link_options(${name} PRIVATE -Wl,--no-undefined "-Wl,--version-script=${map}")
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${map}")
endfunction()

# corvana_outside(<Name> ...): our stand-in for one of the makers' outside
# libraries; built and placed exactly like a deliverable.
function(corvana_outside name)
  corvana_deliverable(${name} ${ARGN})
endfunction()

# corvana_program(<Name> SOURCES ... [LINKS ...]): an executable in the program folder.
function(corvana_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  corvana_batch_code(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
endfunction()

# corvana_test_module(<target> OUTPUT_NAME <Name> SOURCES ... [LINKS ...])
# A shared object that only tests load (a probe, a fake of a deliverable):
# <build>/testing/<target>/<Name>.so, outside the program folder. Tests find
# it below CORVANA_TEST_MODULE_DIR.
function(corvana_test_module target)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LINKS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  corvana_batch_code(${target})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${A_LINKS})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${A_OUTPUT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${CORVANA_TEST_MODULE_DIR}/${target}")
endfunction()

# What a test or benchmark binary (or a fixture of theirs) compiles with:
# the precompiled headers of its kind, -fPIC as they were made (an object
# of a library; Qt asks the same of its users) while the binary still links
# as PIE, and where the sources and tools are.
function(corvana_check_compile target headers)
  cmake_parse_arguments(A "" "" "LINKS;INCLUDES" ${ARGN})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${target} PRIVATE ${A_LINKS} corvana_testing)
  target_compile_options(${target} PRIVATE -fPIC)
  target_precompile_headers(${target} REUSE_FROM ${headers})
  corvana_check_sanitizers(${target} ${headers})
  target_compile_definitions(${target} PRIVATE
    CORVANA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    CORVANA_SQLITE3_TOOL="${CORVANA_SQLITE3_TOOL}"
    CORVANA_TEST_MODULE_DIR="${CORVANA_TEST_MODULE_DIR}")
endfunction()

# A test or benchmark executable. Its own sources compile in batches (each
# spends most of its time in the framework's inline code, which a batch
# emits once: corvana_batch_code). A source of another folder (a fixture
# several binaries share) compiles once, into an object library of its own
# that every binary using it takes, made with the first one's links.
function(corvana_check_executable name headers)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  set(own)
  set(objects)
  foreach(source IN LISTS A_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${path}" NORMALIZE mine)
    if(mine)
      list(APPEND own "${path}")
      continue()
    endif()
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${path}")
    string(MAKE_C_IDENTIFIER "fixture_${relative}" fixture)
    if(NOT TARGET ${fixture})
      add_library(${fixture} OBJECT "${path}")
      corvana_check_compile(${fixture} corvana_test_headers LINKS ${A_LINKS} GTest::gtest GTest::gmock
        INCLUDES ${A_INCLUDES})
    endif()
    list(APPEND objects "$<TARGET_OBJECTS:${fixture}>")
  endforeach()
  add_executable(${name} ${own} ${objects})
  list(LENGTH own count)
  if(count GREATER 1)
    corvana_batch_code(${name})
  endif()
  corvana_check_compile(${name} ${headers} LINKS ${A_LINKS} INCLUDES ${A_INCLUDES})
endfunction()

# corvana_test(<name> LABEL <subsystem> SOURCES ... [LINKS ...] [DEPENDS ...]
#              [OFFSCREEN] [TIMEOUT <seconds>] [LAUNCHER <command> ...])
# A GoogleTest executable in the program folder (so it finds the shared
# objects the way a program does). The whole binary is one ctest entry, its
# cases shuffled, so cases cannot lean on each other's order and a process
# starts once per binary rather than once per case; every one links the
# leaks LeakSanitizer is not to report (testing/leak_suppressions.cpp) and
# turns the suite's debug lines on (testing/debug_output_on.cpp).
# OFFSCREEN gives a test of
# windows Qt's offscreen platform and a root of its own for the whole run.
# LAUNCHER runs the binary under a command (dbus-run-session -- for a test
# that needs a session bus of its own).
function(corvana_test name)
  cmake_parse_arguments(A "OFFSCREEN" "LABEL;TIMEOUT" "SOURCES;LINKS;DEPENDS;INCLUDES;LAUNCHER" ${ARGN})
  list(APPEND A_SOURCES "${CMAKE_SOURCE_DIR}/testing/leak_suppressions.cpp"
    "${CMAKE_SOURCE_DIR}/testing/debug_output_on.cpp" "${CMAKE_SOURCE_DIR}/testing/time_limit.cpp")
  if(A_OFFSCREEN)
    list(APPEND A_SOURCES "${CMAKE_SOURCE_DIR}/testing/ui/offscreen_environment.cpp")
  endif()
  corvana_check_executable(${name} corvana_test_headers SOURCES ${A_SOURCES}
    LINKS ${A_LINKS} GTest::gtest GTest::gmock INCLUDES ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  # A test of the platform library's internals has the library's objects in
  # itself; the test support then must not load the library a second time.
  if("corvana_platform_objects" IN_LIST A_LINKS)
    set_target_properties(${name} PROPERTIES CORVANA_PLATFORM_OBJECTS ON)
  endif()
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(NOT A_LABEL)
    set(A_LABEL misc)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${CORVANA_TEST_TIMEOUT})
  endif()
  add_test(NAME ${name} COMMAND ${A_LAUNCHER} $<TARGET_FILE:${name}> --gtest_shuffle)
  # A binary ends itself a little before ctest would kill it
  # (testing/time_limit.cpp). Its time-out is its cost: the long binaries
  # start first, so none of them starts last and holds the run up alone.
  math(EXPR limit "${A_TIMEOUT} - 10")
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT} COST ${A_TIMEOUT}
    ENVIRONMENT "CORVANA_BIN_DIR=${CORVANA_BIN_DIR};QT_QPA_PLATFORM=offscreen;CORVANA_TEST_TIME_LIMIT=${limit}")
endfunction()

# corvana_benchmark(<name> SOURCES ... [LINKS ...]): built into the program
# folder beside the tests, never run by CI.
function(corvana_benchmark name)
  if(NOT CORVANA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;DEPENDS;INCLUDES" ${ARGN})
  corvana_check_executable(${name} corvana_benchmark_headers SOURCES ${A_SOURCES}
    LINKS ${A_LINKS} benchmark::benchmark INCLUDES ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
endfunction()
