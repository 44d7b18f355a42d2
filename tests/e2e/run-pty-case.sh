#!/usr/bin/env bash
# An end-to-end netcall at a terminal: ruvane with bt-binkd as BT32.EXE runs on a
# pseudo-terminal, and keys are typed while binkd calls a boss on loopback.
# Usage: run-pty-case.sh CASE RUVANE BT_BINKD
#   escape     the boss accepts the connection and never answers; Esc ends the
#              call within seconds, the countdown follows, a second Esc ends
#              the calling; the mail stays in the outbound
#   interrupt  Ctrl-C while a file is received: bt-binkd reports binkd's end by
#              the signal (code 5), not a configuration error
#   progress   a file of a few megabytes on a rate-limited line: one progress
#              line updates in place, fitted to the terminal's width
set -u
case_name=$1 ruvane=$(realpath "$2") bt=$(realpath "$3")
e2e_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$e2e_dir/lib.sh"

e2e_begin pty
silent_pid=
e2e_cleanup_extra() {
  if [ -n "$silent_pid" ]; then kill "$silent_pid" 2>/dev/null; wait "$silent_pid" 2>/dev/null; fi
}
expect_same() { cmp -s "$1" "$2" || fail "$2 differs from $1"; }

port=$(e2e_free_port) || { echo "no free port"; exit 1; }
boss="$work/boss"
hold="$boss/out/00f00005.pnt"
mail_files=()
case "$case_name" in
  escape)
    # A boss that takes the connection and says nothing: binkd alone would wait
    # for its time-out (minutes).
    python3 - "$port" "$work/silent.ready" <<'EOF' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(5)
open(sys.argv[2], "w").write("ready")
held = []
while True:
    held.append(s.accept()[0])
EOF
    silent_pid=$!
    for _ in $(seq 1 100); do [ -s "$work/silent.ready" ] && break; sleep 0.1; done
    [ -s "$work/silent.ready" ] || { fail "the silent boss does not listen"; exit 1; }
    export E2E_REDIALMAX=3 E2E_REDIALWAIT=30
    ;;
  interrupt|progress)
    # The boss sends slowly, so that the transfer takes a few seconds.
    export E2E_BOSS_NODE_FLAGS="-bw 400k/400k" E2E_REDIALMAX=1
    e2e_make_boss "$boss" "$port"
    # Real mail, for the point's crashmail after Crosspoint's import.
    mail_files=(0000abcd.pkt abcd1234.mo0)
    for f in "${mail_files[@]}"; do
      e2e_real_mail "$hold/$f" "mail $f" || { fail "crashwrite made no mail $f"; exit 1; }
    done
    head -c 3000000 /dev/urandom > "$hold/BIG.DAT"
    printf '^%s\n' "$hold/BIG.DAT" >> "$hold/00000001.hlo"
    cp "$hold/BIG.DAT" "$work/BIG.DAT"
    e2e_start_boss "$boss" || exit 1
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
e2e_make_point "$work" linux "$port" "$bt"
p="$work/point"
keep="$work/sent"
mkdir -p "$keep"
cp -p "$p/out/"* "$keep/"

drive() {  # cols step...
  local cols=$1
  shift
  (cd "$work" && env -i LC_ALL=C "PATH=$PATH" "HOME=$work" "RUVANE_HOME=$p/home" \
    python3 "$e2e_dir/pty-drive.py" --cols "$cols" --timeout 120 --out "$work/pty.out" "$@" \
    -- "$ruvane" 2:240/5 "$p/xp" "$p/bt")
}

case "$case_name" in
  escape)
    drive 80 'wait:+ outgoing session with' 'sleep:2' 'send:\x1b' \
      'wait:BinkleyTerm beendet (Fehlercode = 0/6).:15' 'wait:Warte:10' 'send:\x1b'
    rc=$?
    ;;
  interrupt)
    drive 80 'wait:bt-binkd: receiving BIG.DAT' 'sleep:1' 'send:\x03' \
      'wait:BinkleyTerm beendet (Fehlercode = 0/5).:15'
    rc=$?
    ;;
  progress)
    drive 60
    rc=$?
    ;;
esac
out=$(tr -d '\r' < "$work/pty.out")

echo "---- terminal output"
cat -v "$work/pty.out" | tail -40
echo "----"

[ "$rc" -eq 0 ] || fail "ruvane exit code $rc"
grep -qF "$E2E_PASSWORD" "$work/pty.out" && fail "the session password was printed"
# No binkd of this call is left running.
pgrep -f -- "$p/bt/bt-binkd.cfg" > /dev/null && fail "a binkd of the call still runs"

case "$case_name" in
  escape)
    grep -qF "bt-binkd: Esc pressed: ending the call" <<< "$out" || fail "no line says that Esc ended the call"
    [ "$(grep -cF "BinkleyTerm beendet" <<< "$out")" = 1 ] || fail "not exactly one attempt"
    # Everything outgoing waits for the next call.
    for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT; do expect_same "$keep/$f" "$p/out/$f"; done
    [ -e "$p/out/00F00005.CLO" ] || fail "the flow file is gone"
    # bt-binkd alone at the terminal: Esc, its own exit code, the terminal's
    # mode as it was.
    if [ -f "$p/home/RUVANE.TMP" ]; then
      (cd "$p/bt" && env -i LC_ALL=C "PATH=$PATH" python3 "$e2e_dir/pty-drive.py" --timeout 60 --out "$work/bt.out" \
        'wait:+ outgoing session with' 'send:\x1b' \
        -- bash -c 'stty -g > ../stty.before; ./BT32.EXE mail config ../home/RUVANE.TMP; echo "rc=$?"; stty -g > ../stty.after')
      grep -q "rc=6" "$work/bt.out" || fail "bt-binkd did not end with 6 after Esc"
      cmp -s "$p/stty.before" "$p/stty.after" || fail "bt-binkd left the terminal in another mode"
      # Without a terminal, SIGTERM ends binkd too, and is reported as a signal.
      (cd "$p/bt" && exec env -i LC_ALL=C "PATH=$PATH" ./BT32.EXE mail config ../home/RUVANE.TMP \
        < /dev/null > "$work/term.out" 2>&1) &
      bt_pid=$!
      for _ in $(seq 1 100); do grep -qF "+ outgoing session with" "$work/term.out" && break; sleep 0.1; done
      kill -TERM "$bt_pid"
      for _ in $(seq 1 150); do kill -0 "$bt_pid" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$bt_pid" 2>/dev/null; then
        fail "bt-binkd still runs 15 s after SIGTERM"
        kill -KILL "$bt_pid"
      fi
      wait "$bt_pid"
      [ $? = 5 ] || fail "bt-binkd did not end with 5 after SIGTERM"
      grep -qF "bt-binkd: the call was ended by SIGTERM (signal 15); the session had not completed (exit code 5)" \
        "$work/term.out" || fail "no line names SIGTERM"
      cat "$work/term.out"
      pgrep -f -- "$p/bt/bt-binkd.cfg" > /dev/null && fail "a binkd of bt-binkd alone still runs"
    else
      fail "ruvane left no RUVANE.TMP"
    fi
    ;;
  interrupt)
    grep -qF "bt-binkd: Ctrl-C: ending the call" <<< "$out" || fail "no line says that Ctrl-C ends the call"
    grep -qxF "bt-binkd: the call was ended by Ctrl-C; the session had not completed (exit code 5)" <<< "$out" ||
      fail "no line names Ctrl-C"
    grep -qF "could not be run" <<< "$out" && fail "Ctrl-C was taken for binkd that cannot be run"
    grep -qF "refused its configuration" <<< "$out" && fail "Ctrl-C was taken for a configuration error"
    grep -qF "Fehlercode = 0/1" <<< "$out" && fail "exit code 1 after Ctrl-C"
    [ -e "$p/in/BIG.DAT" ] && fail "the broken file was put into the inbound"
    # The bytes held come from binkd's partial file: it logs none after a signal.
    grep -qE "^bt-binkd: partly +BIG\.DAT +3000000 bytes in all, [0-9]+ of them here, the next call resumes it$" \
      <<< "$out" || fail "the partly received file does not say how much of it is here"
    ;;
  progress)
    grep -qF "BinkleyTerm beendet (Fehlercode = 0/0)." <<< "$out" || fail "the call did not succeed"
    expect_same "$work/BIG.DAT" "$p/files/BIG.DAT"
    # LC_ALL=C groups no digits: plain digits in the whole summary.
    grep -qE "^bt-binkd: received +BIG.DAT +3000000 bytes$" <<< "$out" || fail "the summary lacks BIG.DAT"
    grep -qE "^bt-binkd: total +[0-9]+ sent, [0-9]+ received, [0-9]+ bytes in [0-9]+(\.[0-9])? s \([0-9.]+ [KM]?B" <<< "$out" ||
      fail "the total is not in plain digits"
    # The progress line: drawn over and over in place (carriage return, the
    # line cleared), never wider than the terminal, not once for every block.
    python3 - "$work/pty.out" 60 <<'EOF' || fail "the progress line is not right"
import re, sys
data = open(sys.argv[1], "rb").read()
cols = int(sys.argv[2])
draws = re.findall(rb"\r\x1b\[K(bt-binkd: receiving BIG\.DAT[^\r\n\x1b]*)", data)
ok = True
def bad(why):
    global ok
    print("progress: " + why)
    ok = False
if len(draws) < 3:
    bad("drawn %d times" % len(draws))
for d in draws:
    if len(d) > cols - 1:
        bad("wider than the terminal: %r" % d)
percents = [int(m.group(1)) for d in draws for m in [re.search(rb"(\d+)%", d)] if m]
if percents != sorted(percents):
    bad("the percent goes back: %r" % percents)
# binkd's own percent lines never reach the terminal.
if re.search(rb"BIG\.DAT {5,}\d+%", data):
    bad("binkd's percent lines are shown")
# About 8 s of transfer at five draws a second at most.
if len(draws) > 80:
    bad("drawn %d times: a flood" % len(draws))
first = data.find(draws[0]) if draws else -1
last = data.rfind(draws[-1]) if draws else -1
if first >= 0 and data[first:last].count(b"\n") > 2:
    bad("the line does not stay in place")
sys.exit(0 if ok else 1)
EOF
    ;;
esac

# Crosspoint's import after the call, and the point's crashmail over what it
# takes: each message whose file left the boss's hold is tossed once.
subjects=()
for f in "${mail_files[@]}"; do [ -e "$hold/$f" ] || subjects+=("mail $f"); done
e2e_import_and_toss "$p/in" "$work/taken" "$work/tosser" "${subjects[@]}" || fail "Crosspoint's import and crashmail"

if [ "$failures" -ne 0 ]; then
  echo "---- boss log"; cat "$boss/binkd.log" 2>/dev/null
  echo "---- point log"; cat "$p/bt/BINKLEY.LOG" 2>/dev/null
  exit 1
fi
echo "PASS: $case_name"
exit 0
