# The differential oracle of the sorting: a fixed list of random scenes run
# through the built program and checked against a model, in shards that ctest
# runs side by side, and the four causes such scenes once found. Label
# "oracle": about half a minute on four cores, run by every full ctest.
add_executable(oracle_tests ${CMAKE_CURRENT_SOURCE_DIR}/oracle/oracle_test.cpp
                            ${CMAKE_CURRENT_SOURCE_DIR}/oracle/oracle.cpp)
target_link_libraries(oracle_tests PRIVATE ruvane_testsupport GTest::gtest_main)
add_dependencies(oracle_tests ruvane)
ruvane_discover_gtests(oracle_tests TIMEOUT 600 LABELS oracle)
