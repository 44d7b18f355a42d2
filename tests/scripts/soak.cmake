# The soak: its invariant checker against hand-made broken states (quick, no
# binaries), and with the slow tests a short soak of the whole chain: 60 polls
# of a fixed seed, every fault kind at least once.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  add_test(NAME soak_checker COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/soak/test_checker.py)
  set_tests_properties(soak_checker PROPERTIES LABELS unit TIMEOUT 60)
endif()
if(RUVANE_SLOW_TESTS AND TARGET bt-binkd AND Python3_FOUND)
  find_program(CRASHMAIL_PROGRAM crashmail)
  find_program(ZIP_PROGRAM zip)
  if(CRASHMAIL_PROGRAM AND ZIP_PROGRAM)
    add_test(NAME soak_short
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/soak/soak.py
              --ruvane $<TARGET_FILE:ruvane> --bt $<TARGET_FILE:bt-binkd>
              --polls 60 --seed 60 --min-faults 1 --quiet)
    set_tests_properties(soak_short PROPERTIES LABELS slow TIMEOUT 600)
  else()
    message(STATUS "soak_short skipped: crashmail or zip missing (scripts/install-deps.sh --tests)")
  endif()
endif()
