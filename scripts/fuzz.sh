#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (fuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer over the whole program) and runs each for a bounded
# time with its seed corpus. New inputs go into a working corpus under the build
# directory, never into the repository. A crash stops the script with its input
# in build/fuzz/artifacts/.
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_JOBS     targets run at once, and the build's jobs (default: the
#                 number of cores)
#   FUZZ_TARGETS  names to run (default: every fuzz_* target)
#
# fuzz_oracle checks the sorting against the model that judges the fixed
# scenes of ctest's oracle tests in every test run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD:-$root/build/fuzz}

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ missing (scripts/install-deps.sh --tests)"; exit 1; }

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRUVANE_FUZZ=ON -DRUVANE_TESTS=OFF -DRUVANE_WERROR=ON "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
targets=${FUZZ_TARGETS:-$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')}
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target $targets

mkdir -p "$build/artifacts" "$build/work" "$build/logs"
export TMPDIR="$build/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1
  local seeds="$root/tests/fuzz/corpus/$t"
  local work="$build/work/$t"
  mkdir -p "$work" "$seeds"
  local rc=0
  "$build/tests/fuzz/$t" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

running=0
status=0
for t in $targets; do
  rm -f "$build/logs/$t.rc"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
summary="$build/figures.txt"
: >"$summary"
wait || true
for t in $targets; do
  if [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" = 0 ]; then result=ok; else result=FAILED; status=1; fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
  printf '%-18s %-7s %s executions in %s s\n' "$t" "$result" "${execs:-?}" "$seconds" | tee -a "$summary"
  if [ "$result" = FAILED ]; then
    tail -40 "$build/logs/$t.log"
  fi
done
rm -rf "$TMPDIR"
exit $status
