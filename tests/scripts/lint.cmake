# Every shell script of the tree through shellcheck (no error, no warning).
add_test(NAME lint_shell COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-shell.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(lint_shell PROPERTIES TIMEOUT 300)
# The README's table of bt-binkd's exit codes is the manual page's.
add_test(NAME lint_exit_codes
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-exit-codes.sh
          ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/man/bt-binkd.1.in)
