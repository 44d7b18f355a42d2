# Every shell script of the tree through shellcheck (no error, no warning).
add_test(NAME lint_shell COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check-shell.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(lint_shell PROPERTIES TIMEOUT 300)
