# The benchmark command with tiny sizes, so that it cannot rot. It checks that every
# scenario runs and produces its figures, never a timing.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME bench_smoke
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/bench/bench.py --smoke
            --ruvane $<TARGET_FILE:ruvane> --bt-binkd $<TARGET_FILE:bt-binkd>
            --baselines ${CMAKE_BINARY_DIR}/bench-baselines)
  set_tests_properties(bench_smoke PROPERTIES TIMEOUT 300)
endif()

# The guard (bench/guard.py) with tiny sizes, for the same reason; its counts need
# valgrind and strace, its soak crashmail and zip (scripts/install-deps.sh --tests).
# Not in a sanitizer build: valgrind cannot run a program built with AddressSanitizer.
find_program(VALGRIND_PROGRAM valgrind)
find_program(STRACE_PROGRAM strace)
find_program(CRASHMAIL_PROGRAM crashmail)
find_program(ZIP_PROGRAM zip)
if(Python3_FOUND AND VALGRIND_PROGRAM AND STRACE_PROGRAM AND NOT RUVANE_SANITIZE)
  set(guard_skip)
  if(NOT CRASHMAIL_PROGRAM OR NOT ZIP_PROGRAM)
    set(guard_skip --skip soak)
  endif()
  add_test(NAME guard_smoke
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/bench/guard.py --quick
            --ruvane $<TARGET_FILE:ruvane> --bt-binkd $<TARGET_FILE:bt-binkd> ${guard_skip})
  set_tests_properties(guard_smoke PROPERTIES TIMEOUT 300)
endif()
