# The console probe: a tiny program that the console tests run on a pipe or on a
# pseudo-terminal of their own.
add_executable(console_probe ${CMAKE_CURRENT_SOURCE_DIR}/console/probe.cpp)
target_link_libraries(console_probe PRIVATE ruvane_console)
if(TARGET console_tests)
  add_dependencies(console_tests console_probe)
  target_compile_definitions(console_tests PRIVATE CONSOLE_PROBE="$<TARGET_FILE:console_probe>")
endif()
