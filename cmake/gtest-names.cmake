# Registers each case of a GoogleTest program as a ctest test of its own, as
# gtest_discover_tests does, but under a name of at most RUVANE_TEST_NAME_MAX
# characters: ctest pads every line of its report to the longest name, so a
# few long case names made every line long. A longer name keeps its suite and
# its parameter's name; the case's own name is cut after a word and marked
# with "~" (the full name is in the test's output and in `ctest -V`).
#
#   ruvane_discover_gtests(<target> [PREFIX <text>] [TIMEOUT <seconds>] [LABELS <label>...])
set(RUVANE_TEST_NAME_MAX 56 CACHE STRING "Longest ctest name of a GoogleTest case")
set(RUVANE_GTEST_LIST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest-list.cmake)

function(ruvane_discover_gtests target)
  cmake_parse_arguments(arg "" "PREFIX;TIMEOUT" "LABELS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_ctests.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  # The list is taken after each build, from the program itself.
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS "${tests_file}"
    COMMAND "${CMAKE_COMMAND}"
            "-DTEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            "-DTEST_WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
            "-DTEST_PREFIX=${arg_PREFIX}"
            "-DTEST_TIMEOUT=${arg_TIMEOUT}"
            "-DTEST_LABELS=${arg_LABELS}"
            "-DTEST_NAME_MAX=${RUVANE_TEST_NAME_MAX}"
            "-DCTEST_FILE=${tests_file}"
            -P "${RUVANE_GTEST_LIST_SCRIPT}"
    VERBATIM)
  file(WRITE "${include_file}"
    "if(EXISTS \"${tests_file}\")\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
