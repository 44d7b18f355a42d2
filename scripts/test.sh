#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs
# every test: the normal build, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh --tests

echo "== build and test"
cmake -S . -B build/ci -DRUVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/ci -j"$jobs"
ctest --test-dir build/ci --output-on-failure -j"$jobs" --timeout 900

echo "== build and test with sanitizers"
cmake -S . -B build/asan -DRUVANE_WERROR=ON -DRUVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DRUVANE_SLOW_TESTS=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 900 -LE slow
# The fault injection once more against the sanitizer build (LeakSanitizer does
# not work under ptrace).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure --timeout 1800 -R '^fault_injection$'

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh
fi
echo "all tests passed"
