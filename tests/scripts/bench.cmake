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
