# Build helpers: one line declares a deliverable, a program, an outside
# stand-in, an internal library, a test or a benchmark.

include_guard(GLOBAL)

option(CORVANA_WERROR "Treat warnings as errors" OFF)
option(CORVANA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CORVANA_BENCHMARKS "Build the benchmarks" ON)

# Every program and shared object lands in one program folder, as installed.
set(CORVANA_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CORVANA_BIN_DIR}")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CORVANA_BIN_DIR}")
set(CMAKE_BUILD_RPATH "${CORVANA_BIN_DIR}")
set(CMAKE_INSTALL_RPATH "$ORIGIN")

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(CORVANA_CCACHE ccache)
if(CORVANA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${CORVANA_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CORVANA_CCACHE}")
endif()

add_compile_options(-Wall -Wextra)
if(CORVANA_WERROR)
  add_compile_options(-Werror)
  # GCC 12's optimiser reports false positives inside the standard library's
  # string code; keep them visible in optimised builds without failing them.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=maybe-uninitialized>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=stringop-overflow>
                        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=array-bounds>)
  endif()
endif()
if(CORVANA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
if(CORVANA_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(PkgConfig REQUIRED)
include(GoogleTest)

# Adds every folder below the given top folders that holds a CMakeLists.txt,
# in sorted order, so components never edit a shared list.
function(corvana_add_components)
  foreach(top IN LISTS ARGN)
    if(EXISTS "${CMAKE_SOURCE_DIR}/${top}/CMakeLists.txt")
      add_subdirectory("${top}")
    endif()
  endforeach()
endfunction()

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

# corvana_library(<name> [STATIC|SHARED] SOURCES ... [LINKS ...] [INCLUDES ...])
# An internal library of our own (the platform layer, lib/common).
function(corvana_library name)
  cmake_parse_arguments(A "STATIC;SHARED" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_LINKS})
endfunction()

# corvana_deliverable(<Name> SOURCES ... [LINKS ...]): a shared object named
# <Name>.so in the program folder, exporting only what CORVANA_EXPORT marks.
function(corvana_deliverable name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
endfunction()

# corvana_outside(<Name> SOURCES ... [LINKS ...]): our stand-in for one of the
# makers' outside libraries; built and placed exactly like a deliverable.
function(corvana_outside name)
  corvana_deliverable(${name} ${ARGN})
endfunction()

# corvana_program(<Name> SOURCES ... [LINKS ...]): an executable in the program folder.
function(corvana_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
endfunction()

# corvana_test(<name> LABEL <subsystem> SOURCES ... [LINKS ...] [DEPENDS ...])
# A GoogleTest executable in the program folder (so it finds the shared
# objects the way a program does), its cases discovered by ctest.
function(corvana_test name)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LINKS;DEPENDS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(NOT A_LABEL)
    set(A_LABEL misc)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${A_LABEL}" ENVIRONMENT "CORVANA_BIN_DIR=${CORVANA_BIN_DIR}"
    DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()

# corvana_benchmark(<name> SOURCES ... [LINKS ...]): built into the program
# folder beside the tests, never run by CI.
function(corvana_benchmark name)
  if(NOT CORVANA_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;DEPENDS;INCLUDES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PRIVATE ${A_LINKS} benchmark::benchmark benchmark::benchmark_main)
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
endfunction()
