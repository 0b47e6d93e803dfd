# Build conventions shared by every folder: one static library per folder, tests through
# CTest labelled by folder, benchmarks and fuzz targets opt-in.
include_guard(GLOBAL)

option(VM_BUILD_TESTS "Build the unit tests" ON)
option(VM_BUILD_BENCH "Build the benchmarks" OFF)
option(VM_FUZZ "Build the libFuzzer targets (clang only)" OFF)
set(VM_SANITIZE "" CACHE STRING "Sanitizer build: address (with undefined), thread, or empty")
set(VM_CCACHE_SIZE "20G" CACHE STRING "Size of the compiler cache: room for the test, fuzz and release trees")

# Compiles must not depend on the checkout's folder, so that the compiler cache filled by one
# tree serves a fresh clone elsewhere (CI runs in one): paths under the source folder are
# hashed relative to it, the working folder is not hashed, debug information and __FILE__
# name files relative to it, and the folders the code needs at run time come from a
# generated header (BuildPaths.h) instead of the compile line.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(VM_CCACHE env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_MAXSIZE=${VM_CCACHE_SIZE} ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${VM_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${VM_CCACHE})
endif()
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildPaths.h.in ${CMAKE_BINARY_DIR}/generated/BuildPaths.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)

# Executables load only the shared libraries they use: a test process of a folder that
# never decodes video need not map FFmpeg's codec libraries, which makes starting each
# test (one process per case) markedly cheaper under the sanitizers.
add_link_options(LINKER:--as-needed)

# LLVM's linker: the sanitized test programs carry hundreds of megabytes of debug information,
# which it links several times faster than the default one. Links are never cached, so they
# are most of a build whose compiles the cache serves.
find_program(VM_LLD ld.lld)
if(VM_LLD)
  add_link_options(-fuse-ld=lld)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Unity.cmake)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

if(VM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VM_SANITIZE must be address, thread or empty, not '${VM_SANITIZE}'")
endif()

# The fuzz targets live in the address tree: the libraries they link are the ones the tests
# link, compiled once with the fuzzer's coverage instrumentation as well (unused outside a
# fuzz target, where the sanitizer runtime's empty hooks answer it).
if(VM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VM_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "fuzz targets need clang (CXX=clang++) and the address tree (VM_SANITIZE=address)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Warnings are errors for our own code only; system headers come in with -isystem.
set(VM_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
# GCC 12 at -O3 reports overlaps inside inlined standard-library string copies that cannot
# happen (-Wrestrict); they stay warnings so an optimised build still builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VM_WARNINGS -Wno-error=restrict)
endif()

function(vm_apply_defaults target)
  target_compile_options(${target} PRIVATE ${VM_WARNINGS})
endfunction()

# Test code (not the libraries it tests) is compiled without optimisation: it halves the
# cost of the test programs' compiles, the largest part of a test build, while the code under
# test keeps the tree's optimisation level. In the address tree it is also compiled without
# the address and undefined-behaviour checks (a quarter of its compile): the program carries
# the runtime, so the code under test is checked, and the allocator still catches test code
# freeing or overrunning what it gets from the library. The thread tree instruments both, as
# a race is only seen when both sides of it are instrumented.
set(VM_TEST_CODE_FLAGS -O0)
if(VM_SANITIZE STREQUAL "address")
  list(APPEND VM_TEST_CODE_FLAGS -fno-sanitize=address,undefined)
endif()
if(VM_FUZZ)
  list(APPEND VM_TEST_CODE_FLAGS -fno-sanitize=fuzzer-no-link)
endif()
function(vm_apply_test_defaults target)
  vm_apply_defaults(${target})
  target_compile_options(${target} PRIVATE ${VM_TEST_CODE_FLAGS})
endfunction()

# vm_target_path_header(<target> <header> <macro> <other target>): a generated header, seen by
# <target> alone, that defines <macro> as the path of <other target>'s file; only the sources
# that include it depend on the build tree's folder.
function(vm_target_path_header target header macro other)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-generated)
  file(GENERATE OUTPUT ${dir}/${header} CONTENT "#pragma once\n#define ${macro} \"$<TARGET_FILE:${other}>\"\n")
  target_include_directories(${target} PRIVATE ${dir})
  add_dependencies(${target} ${other})
endfunction()

# vm_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEFS ...])
function(vm_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS;PUBLIC_DEFS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(A_PUBLIC_DEFS)
    target_compile_definitions(${name} PUBLIC ${A_PUBLIC_DEFS})
  endif()
  vm_apply_defaults(${name})
  vm_unity_later(${name})
endfunction()

# vm_test_support(<name> SOURCES ... [DEPS ...]): helpers shared by several test programs,
# compiled once into a library that they link.
function(vm_test_support name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} GTest::gtest GTest::gmock)
  vm_apply_test_defaults(${name})
  vm_unity_later(${name})
endfunction()

# vm_test(<name> LABEL <folder> SOURCES ... [DEPS ...] [TIMEOUT <seconds per test>]): one
# GoogleTest binary, each of its suites a CTest case.
function(vm_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} vm_testmain GTest::gtest GTest::gmock)
  vm_apply_test_defaults(${name})
  vm_unity_later(${name})
  # A position-dependent test program starts with a fraction of the dynamic relocations (most of
  # a sanitized process's start-up).
  target_link_options(${name} PRIVATE -no-pie)
  vm_gtest_suites(${name} LABEL "${A_LABEL}" TIMEOUT ${A_TIMEOUT} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# vm_bench(<name> SOURCES ... [DEPS ...])
function(vm_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main)
  vm_apply_defaults(${name})
  set_property(GLOBAL APPEND PROPERTY VM_BENCHMARKS ${name})
endfunction()

# vm_fuzz(<name> SOURCES ... [DEPS ...]): a libFuzzer target, built only in the fuzz tree.
function(vm_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VM_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vm_apply_defaults(${name})
  set_property(GLOBAL APPEND PROPERTY VM_FUZZ_TARGETS ${name})
endfunction()
