# Registers one CTest case per GoogleTest suite of a test program, instead of one per test.
#
# Each CTest case is a process, and a sanitized test process costs more than a second of CPU
# to start and to end (relocation, the sanitizers' own start-up, the leak scan at exit): with
# thousands of tests that start-up was most of the test phase on a two-core machine. A suite
# shares its fixture and is written to run in one process, as GoogleTest runs it anyway.
#
# Two modes: included from the build (vm_gtest_suites), and run as a script after each link
# (-P, with EXE, PROGRAM, OUT, LABEL, TIMEOUT, WORKDIR), which lists the program's suites and writes
# the CTest commands that register them.

# The longest a suite may run: its tests' limit each, but a hang must not hold a CI run for
# an hour.
set(VM_SUITE_TIMEOUT_CAP 1500)

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env VISTAMOOR_TEST=1 ${EXE} --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 120)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${EXE} failed (${rc})")
  endif()
  # "Suite." (or "Prefix/Suite." for parameterised ones) heads each group; its tests are
  # indented beneath, possibly followed by "# GetParam() = ..." comments.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(current "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(current "${CMAKE_MATCH_1}")
      list(APPEND suites "${current}")
      set(count_${current} 0)
    elseif(line MATCHES "^  ([^ ]+)" AND current)
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT current MATCHES "^DISABLED_")
        math(EXPR count_${current} "${count_${current}} + 1")
      endif()
    endif()
  endforeach()
  set(out "")
  foreach(suite IN LISTS suites)
    if(count_${suite} EQUAL 0)
      continue()
    endif()
    math(EXPR limit "${TIMEOUT} * ${count_${suite}}")
    if(limit GREATER VM_SUITE_TIMEOUT_CAP)
      set(limit ${VM_SUITE_TIMEOUT_CAP})
    endif()
    # A suite's name can recur in another program of the folder: the program names it too.
    set(test_name "${PROGRAM}:${suite}")
    string(APPEND out
      "add_test([=[${test_name}]=] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${test_name}]=] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT ${limit}"
      " ENVIRONMENT VISTAMOOR_TEST=1 WORKING_DIRECTORY [==[${WORKDIR}]==])\n")
  endforeach()
  file(WRITE "${OUT}.new" "${out}")
  file(RENAME "${OUT}.new" "${OUT}")
  return()
endif()

# vm_gtest_suites(<target> LABEL <label> TIMEOUT <seconds per test> WORKING_DIRECTORY <dir>)
function(vm_gtest_suites target)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;WORKING_DIRECTORY" "" ${ARGN})
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D PROGRAM=${target} -D OUT=${list_file} -D LABEL=${A_LABEL}
            -D TIMEOUT=${A_TIMEOUT} -D WORKDIR=${A_WORKING_DIRECTORY} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS [==[${list_file}]==])\n"
    "  include([==[${list_file}]==])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
