# A whole netcall under a single fault at every system call that can fail, and
# killed at every such call; slow, so only with RUVANE_SLOW_TESTS.
if(RUVANE_SLOW_TESTS)
  find_package(Python3 COMPONENTS Interpreter)
  find_program(STRACE_PROGRAM strace)
  if(Python3_FOUND AND STRACE_PROGRAM)
    add_test(NAME fault_injection
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/fault/fault_inject.py
              --ruvane $<TARGET_FILE:ruvane>)
    set_tests_properties(fault_injection PROPERTIES LABELS slow TIMEOUT 900 PROCESSORS 2)
    # Received names that differ only in letter case, ended also by SIGHUP and
    # SIGTERM; and a file directory without unnamed files (O_TMPFILE refused).
    add_test(NAME fault_case
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/fault/fault_inject.py
              --ruvane $<TARGET_FILE:ruvane> --scene case)
    add_test(NAME fault_no_tmpfile
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/fault/fault_inject.py
              --ruvane $<TARGET_FILE:ruvane> --scene no-tmpfile --shim $<TARGET_FILE:ruvane_no_tmpfile>)
    set_tests_properties(fault_case fault_no_tmpfile PROPERTIES LABELS slow TIMEOUT 1800 PROCESSORS 2)
    # Each scene runs its cases on every core: one at a time.
    set_tests_properties(fault_injection fault_case fault_no_tmpfile PROPERTIES RESOURCE_LOCK fault_scene)
  else()
    message(STATUS "fault_injection skipped: python3 or strace missing")
  endif()
endif()
