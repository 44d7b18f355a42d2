#!/usr/bin/env bash
# The demo: a real binkp netcall on this machine.
#
# Installs what is missing (binkd, the build tools), builds ruvane and bt-binkd
# (Release, into build/demo), lays out a sample point 2:240/5.1 and its boss
# 2:240/5 under a temporary directory and runs ruvane in this terminal. The boss
# (a binkd server on 127.0.0.1) starts only when the point's first attempt has
# failed, so ruvane counts down and calls again (the blank skips the wait, Esc
# ends the calling). Then it stops the boss and shows what went where.
#
#   scripts/demo.sh                   install, build, run
#   scripts/demo.sh --build-dir DIR   use ruvane and bt-binkd already built in DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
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

# ruvane writes its German texts in the locale's character set; in the C
# locale (a fresh minimal Debian sets none) they would reach the terminal as
# raw code page 850 bytes, so then it runs under C.UTF-8.
ruvane_env=()
if [ "$(locale charmap 2>/dev/null)" = ANSI_X3.4-1968 ] && [ "$(LC_ALL=C.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ]; then
  ruvane_env+=(LC_ALL=C.UTF-8)
fi

# shellcheck source=tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvane-demo.XXXXXX")
watcher=""
# Stops the watcher that starts the boss, then the boss, whichever of them runs.
stop_all() {
  : > "$work/stop"
  if [ -n "$watcher" ]; then
    wait "$watcher" 2>/dev/null || true
    watcher=""
  fi
  if [ -z "$BOSS_PID" ] && [ -s "$work/boss.pid" ]; then
    BOSS_PID=$(cat "$work/boss.pid")
    rm -f "$work/boss.pid"
  fi
  e2e_stop_boss
}
trap 'stop_all' EXIT
trap 'exit 130' INT TERM
port=$(e2e_free_port)
e2e_make_boss "$work/boss" "$port"
E2E_REDIALMAX=3 E2E_REDIALWAIT=5 E2E_BT_LINK=1 e2e_make_point "$work" linux "$port" "$bt"
p="$work/point"
# The point's requests for the boss, as REQUEST.DAT holds them before the call
# (a name, or a name and "/" and its password).
requests=$(tr -d '\r' < "$p/xp/REQUEST.DAT" | awk '
  $0 == "2:240/5" { on = 1; next }
  on && $0 == "" { on = 0 }
  on { for (i = 1; i <= NF; i++) { sub(/\/.*/, "", $i); print $i } }')

# The boss starts once binkd has logged the point's first failed call; so that
# the demo can never hang, it starts after a minute in any case.
(
  for _ in $(seq 1 600); do
    [ -e "$work/stop" ] && exit 0
    grep -q "connection to 2:240/5@fidonet failed" "$p/bt/BINKLEY.LOG" 2>/dev/null && break
    sleep 0.1
  done
  [ -e "$work/stop" ] && exit 0
  if e2e_start_boss "$work/boss" > "$work/boss-start.out" 2>&1; then echo "$BOSS_PID" > "$work/boss.pid"; fi
) < /dev/null &
watcher=$!

cat <<EOF

== The demo netcall
The boss 2:240/5 will be a binkd server on 127.0.0.1:$port, holding a mail
packet, a mail bundle and a file for its point. It is not there yet: it starts
when the point's first attempt has failed, so ruvane counts down (5 seconds;
the blank skips the wait, Esc ends the calling) and calls again.
The point 2:240/5.1 lives in $p:
  xp/     Crosspoint: box file 02400005.BFG, XPOINT.CFG, REQUEST.DAT (requests
          for $(echo $requests | sed 's/ / and /g') from the boss, one for another server), XP.EXE
  bt/     BinkleyTerm directory: BT32.EXE, a link to bt-binkd
  out/    outgoing mail for the boss
  in/     the inbound, files/ the file directory
Running: ruvane 2:240/5 $p/xp $p/bt

EOF

set +e
(cd "$p" && env "${ruvane_env[@]}" RUVANE_HOME="$p/home" "$ruvane" 2:240/5 "$p/xp" "$p/bt")
rc=$?
set -e
stop_all

show() {  # title dir [requested names: each received file that answers one says so]
  echo "-- $1 ($2)"
  if [ -n "$(ls -A "$2")" ]; then
    (cd "$2" && ls -l | sed 1d) | awk -v requested="${3:-}" '
      BEGIN { n = split(toupper(requested), want, /[ \n]+/) }
      {
        note = ""
        for (i = 1; i <= n; i++) if (want[i] != "" && toupper($9) == want[i]) note = "answers the request for " $9
        if (note == "" && requested != "") note = "sent by the boss unasked"
        line = sprintf("   %8s  %-14s %s", $5, $9, note)
        sub(/ +$/, "", line)
        print line
      }'
  else
    echo "   (empty)"
  fi
}
echo
echo "== What went where (ruvane exit code $rc)"
show "arrived at the boss" "$work/boss/in"
show "left in the point's outbound" "$p/out"
show "mail in the point's inbound" "$p/in"
show "other files, moved to the file directory" "$p/files" "$requests"
problems=()
# A file of the request's name, in any case, answers it.
answered() {
  local f
  for f in "$p/files"/* "$p/files"/.*; do
    [ -e "$f" ] && [ "$(basename "$f" | tr '[:upper:]' '[:lower:]')" = "$(tr '[:upper:]' '[:lower:]' <<< "$1")" ] && return 0
  done
  return 1
}
for name in $requests; do
  if ! answered "$name"; then
    echo "   no answer arrived for the request for $name"
    problems+=("the request for $name was not answered")
  fi
done
echo "-- REQUEST.DAT now holds only the request for the other server:"
tr -d '\r' < "$p/xp/REQUEST.DAT" | sed 's/^/   /'
calls=$(grep -c "call to 2:240/5@fidonet" "$p/bt/BINKLEY.LOG" 2>/dev/null || true)
echo "-- bt-binkd's binkd log: $p/bt/BINKLEY.LOG (${calls:-0} calls)"
echo

[ -z "$(ls -A "$p/out")" ] || problems+=("the outgoing mail did not all go out")
[ "${calls:-0}" -ge 2 ] || problems+=("ruvane did not call a second time")
if [ "$rc" -ne 0 ]; then
  problems+=("ruvane ended with exit code $rc")
fi
if [ ${#problems[@]} -eq 0 ]; then
  echo "ruvane called $calls times: the first attempt found no boss, the last delivered everything."
else
  printf 'Not as it should be: %s.\n' "${problems[@]}"
fi
echo "Everything is kept in $work (remove it with: rm -rf $work)"
if [ "$rc" -ne 0 ]; then exit "$rc"; fi
[ ${#problems[@]} -eq 0 ]
