# End-to-end netcalls: ruvane runs bt-binkd as BT32.EXE, which calls a second
# binkd on loopback that plays the boss node. They need binkd (the project's
# install script installs it) and run only with the slow tests.
if(RUVANE_SLOW_TESTS AND TARGET bt-binkd)
  foreach(e2e_case good down os2 broken adapter names domains)
    add_test(NAME e2e_netcall_${e2e_case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/run-case.sh ${e2e_case}
              $<TARGET_FILE:ruvane> $<TARGET_FILE:bt-binkd>)
    # 77: no network namespace can be made on this machine.
    set_tests_properties(e2e_netcall_${e2e_case} PROPERTIES LABELS slow TIMEOUT 180 SKIP_RETURN_CODE 77)
  endforeach()
  # A call killed with SIGKILL (ruvane, or bt-binkd itself): no mailer is left
  # and the next poll goes through.
  foreach(e2e_whom ruvane bt-binkd)
    add_test(NAME e2e_killed_${e2e_whom}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/run-kill.sh ${e2e_whom}
              $<TARGET_FILE:ruvane> $<TARGET_FILE:bt-binkd>)
    set_tests_properties(e2e_killed_${e2e_whom} PROPERTIES LABELS slow TIMEOUT 180)
  endforeach()
  # Twelve polls with crashmail as the boss's tosser, the boss's bundle names
  # coming round again, one import at the end and crashmail tossing it on the
  # point: every message exactly once, also when a bundle's capital name is
  # taken by one that waits for the import.
  add_test(NAME e2e_tosser_rounds
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/run-rounds.sh $<TARGET_FILE:ruvane> $<TARGET_FILE:bt-binkd>)
  set_tests_properties(e2e_tosser_rounds PROPERTIES LABELS slow TIMEOUT 300)
  # bt-binkd alone against a boss that fails in every way a call can fail.
  add_test(NAME e2e_bt_causes
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/run-causes.sh $<TARGET_FILE:bt-binkd>)
  # 77: the case that needs a network namespace could not run; the rest passed.
  set_tests_properties(e2e_bt_causes PROPERTIES LABELS slow TIMEOUT 240 SKIP_RETURN_CODE 77)
  # bt-binkd in the call after one that broke: what the call before left
  # changes nothing of what this one sends or receives.
  foreach(e2e_case request busy term term-binkd)
    add_test(NAME e2e_after_break_${e2e_case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/run-after-break.sh ${e2e_case} $<TARGET_FILE:bt-binkd>)
    # 77: strace is missing or cannot trace here (the cases ended by SIGTERM).
    set_tests_properties(e2e_after_break_${e2e_case} PROPERTIES LABELS slow TIMEOUT 180 SKIP_RETURN_CODE 77)
  endforeach()
  # At a terminal: Esc, Ctrl-C and the progress line, on a pseudo-terminal.
  foreach(e2e_case escape interrupt progress)
    add_test(NAME e2e_terminal_${e2e_case}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/run-pty-case.sh ${e2e_case}
              $<TARGET_FILE:ruvane> $<TARGET_FILE:bt-binkd>)
    set_tests_properties(e2e_terminal_${e2e_case} PROPERTIES LABELS slow TIMEOUT 180)
  endforeach()
  # The demo with the binaries of this build and no terminal.
  add_test(NAME e2e_demo_smoke
    COMMAND bash -c "exec bash \"$0\" --build-dir \"$1\" < /dev/null"
            ${CMAKE_SOURCE_DIR}/scripts/demo.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(e2e_demo_smoke PROPERTIES LABELS slow TIMEOUT 180)
endif()
