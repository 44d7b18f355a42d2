#!/usr/bin/env bash
# Builds the program in Release, builds the baselines, and runs every benchmark
# scenario against them (fixtures in a temporary directory). Prints the table;
# with --write-doc docs/benchmarks.md it also records the figures there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DRUVANE_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target ruvane bt-binkd
exec python3 bench/bench.py --ruvane build/bench/ruvane --bt-binkd build/bench/bt-binkd/bt-binkd \
  --baselines build/bench/baselines "$@"
