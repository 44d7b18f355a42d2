#!/usr/bin/env bash
# The guard: builds ruvane and bt-binkd in Release (build/bench, as bench/run.sh
# does) and runs bench/guard.py, which prints one table of the guarded figures
# (target | figure | met). Takes guard.py's options:
#
#   bench/guard.sh --json before.json          # a run, its figures kept
#   bench/guard.sh --before before.json        # a later run beside that one
#   bench/guard.sh --quick                     # checks the script, judges nothing
#
# About 10 minutes; it needs some 3 GiB free in /dev/shm (a million empty
# received files and as many older ones) and valgrind, strace, binkd, crashmail
# and zip (scripts/install-deps.sh --tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
build=${GUARD_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUVANE_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target ruvane bt-binkd >/dev/null
exec python3 bench/guard.py --ruvane "$build/ruvane" --bt-binkd "$build/bt-binkd/bt-binkd" "$@"
