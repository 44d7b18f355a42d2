#!/usr/bin/env bash
# The demo: a real binkp netcall on this machine.
#
# Installs what is missing (binkd, the build tools), builds ruvane and bt-binkd
# (Release, into build/demo), lays out a sample point 2:240/5.1 and its boss
# 2:240/5 under a temporary directory, starts the boss as a binkd server on
# 127.0.0.1, runs ruvane in this terminal (its countdown and Esc work when the
# terminal is interactive), stops the boss and shows what went where.
#
#   scripts/demo.sh                   install, build, run
#   scripts/demo.sh --build-dir DIR   use ruvane and bt-binkd already built in DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "$build" ]; then
  "$root/scripts/install-deps.sh"
  build="$root/build/demo"
  echo "== building into $build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRUVANE_TESTS=OFF > /dev/null
  cmake --build "$build" -j"$(nproc)" --target ruvane bt-binkd > /dev/null
fi
build=$(cd "$build" && pwd)
ruvane="$build/ruvane"
bt="$build/bt-binkd/bt-binkd"
for f in "$ruvane" "$bt"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done

. "$root/tests/e2e/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvane-demo.XXXXXX")
trap 'e2e_stop_boss' EXIT
trap 'exit 130' INT TERM
port=$(e2e_free_port)
e2e_make_boss "$work/boss" "$port"
E2E_REDIALMAX=3 E2E_REDIALWAIT=10 e2e_make_point "$work" linux "$port" "$bt"
p="$work/point"
e2e_start_boss "$work/boss"

cat <<EOF

== The demo netcall
The boss 2:240/5 is a binkd server on 127.0.0.1:$port (process $BOSS_PID),
holding a mail packet, a mail bundle and a file for its point.
The point 2:240/5.1 lives in $p:
  xp/     Crosspoint: box file 02400005.BFG, XPOINT.CFG, REQUEST.DAT (two requests
          for the boss, one for another server), XP.EXE
  bt/     BinkleyTerm directory: bt-binkd installed as BT32.EXE
  out/    outgoing mail for the boss
  in/     the inbound, files/ the file directory
Running: ruvane 2:240/5 $p/xp $p/bt

EOF

set +e
(cd "$p" && RUVANE_HOME="$p/home" "$ruvane" 2:240/5 "$p/xp" "$p/bt")
rc=$?
set -e
e2e_stop_boss

show() {  # title dir
  echo "-- $1 ($2)"
  if [ -n "$(ls -A "$2")" ]; then
    (cd "$2" && ls -l | sed 1d | awk '{ printf "   %8s  %s\n", $5, $9 }')
  else
    echo "   (empty)"
  fi
}
echo
echo "== What went where (ruvane exit code $rc)"
show "arrived at the boss" "$work/boss/in"
show "left in the point's outbound" "$p/out"
show "mail in the point's inbound" "$p/in"
show "other files, moved to the file directory" "$p/files"
echo "-- REQUEST.DAT now holds only the request for the other server:"
tr -d '\r' < "$p/xp/REQUEST.DAT" | sed 's/^/   /'
echo "-- bt-binkd's binkd log: $p/bt/BINKLEY.LOG"
echo
echo "Everything is kept in $work (remove it with: rm -rf $work)"
exit "$rc"
