#!/usr/bin/env bash
# A soak of the whole chain: ruvane --unattended with bt-binkd against a binkd
# boss on loopback, poll after poll, with a seeded mix of traffic (crashmail on
# both sides), faults and the user's import, the invariants after every poll
# and a table at the end.
#
#   scripts/soak.sh [--polls N] [--seed S] [--build-dir DIR] [--work DIR]
#                   [--skip FAULT]... [--min-faults N] [--table FILE] [--quiet]
#
#   --polls N      polls to run (default 2190: a year at six a day)
#   --seed S       the mix's seed (default: a random one, printed)
#   --build-dir    where ruvane and bt-binkd were built (default build/dev)
#   --work DIR     the soak's folders (default: a new one below TMPDIR; removed
#                  after a pass, kept after a failure)
#   --skip FAULT   a fault kind not to draw (may be given more than once)
#   --min-faults N each fault kind at least N times (default 30 from 1,000
#                  polls on, 1 below)
#   --table FILE   the final table also into FILE
#
# A failing poll stops the soak with its seed and number and keeps the folders.
# Needs binkd, crashmail, zip and unzip (scripts/install-deps.sh --tests).
# As root it runs in a mount namespace of its own, so that the file directory
# can be a small tmpfs that fills up; a normal user skips that fault.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/dev"
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done
for tool in crashmail crashwrite zip unzip python3; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "soak: $tool is missing (scripts/install-deps.sh --tests installs it)" >&2; exit 1; }
done
if [ ! -x "$build/ruvane" ] || [ ! -x "$build/bt-binkd/bt-binkd" ]; then
  echo "soak: no ruvane and bt-binkd in $build (build them, or give --build-dir)" >&2
  exit 1
fi
exec python3 "$root/tests/soak/soak.py" --ruvane "$build/ruvane" --bt "$build/bt-binkd/bt-binkd" "${args[@]}"
