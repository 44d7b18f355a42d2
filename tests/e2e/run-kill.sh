#!/usr/bin/env bash
# A netcall killed with SIGKILL: no mailer outlives it, and the next poll goes
# through. Usage: run-kill.sh WHOM RUVANE BT_BINKD
#   ruvane    ruvane is killed while binkd sends a big file to a slow boss:
#             bt-binkd ends on its parent's death and ends binkd
#   bt-binkd  bt-binkd itself is killed: its guard ends binkd's group
# Afterwards no bt-binkd or binkd of that call is left within a few seconds,
# the point holds no busy flag, the next poll sends everything, and the
# boss's mail is tossed once after Crosspoint's import.
set -u
whom=$1
ruvane=$(realpath "$2") bt=$(realpath "$3")
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"

e2e_begin kill
victims=()
e2e_cleanup_extra() {
  local pid
  # Only what this test started: the processes it saw for its own call.
  for pid in "${victims[@]}"; do kill -KILL "$pid" 2>/dev/null; done
}

# The guard takes a process group of 2 or more, in digits, and nothing else.
for word in 0 1 -5 12x "" 99999999999; do
  "$bt" --guard "$word" < /dev/null > /dev/null 2>&1
  [ $? = 1 ] || fail "bt-binkd --guard '$word' was not refused"
done

port=$(e2e_free_port) || { echo "no free port"; exit 1; }
boss="$work/boss"
# The boss receives slowly, so that the call would go on for fifty seconds
# after the kill if nothing ended it.
export E2E_BOSS_NODE_FLAGS="-bw 40k/40k"
e2e_make_boss "$boss" "$port"
for f in 0000abcd.pkt abcd1234.mo0; do
  e2e_real_mail "$boss/out/00f00005.pnt/$f" "mail $f" || { echo "crashwrite made no mail $f"; exit 1; }
done
e2e_make_point "$work" linux "$port" "$bt"
p="$work/point"
head -c 2000000 /dev/urandom > "$p/out/BIGFILE.DAT"
keep="$work/sent"
mkdir -p "$keep"
cp -p "$p/out/"* "$keep/"
e2e_start_boss "$boss" || exit 1

env_args=("LC_ALL=C" "PATH=$PATH" "HOME=$work" "RUVANE_HOME=$p/home")
args=(2:240/5 "$p/xp" "$p/bt")
# exec: $! is ruvane itself.
(cd "$work" && exec env -i "${env_args[@]}" "$ruvane" "${args[@]}" < /dev/null > "$work/out1.txt" 2> "$work/err1.txt") &
ruvane_pid=$!
victims+=("$ruvane_pid")

# The processes of the point's call: the children of ruvane and their groups
# (bt-binkd, binkd's manager and session, the guard), not a zombie.
call_processes() {
  local d pid pgid state
  for d in /proc/[0-9]*; do
    pid=${d#/proc/}
    read -r state pgid < <(sed -n 's/^[0-9]* (.*) \([A-Z]\) [0-9]* \([0-9]*\) .*/\1 \2/p' "$d/stat" 2>/dev/null) || continue
    [ "$state" = Z ] && continue
    case " ${victims[*]} " in *" $pid "*|*" $pgid "*) echo "$pid $(tr '\0' ' ' < "$d/cmdline" 2>/dev/null)" ;; esac
  done
}
# Wait until binkd is under way with the big file at the boss.
for i in $(seq 1 300); do
  [ -n "$(find "$boss/tmpin" -name '*.dt' -size +10k 2>/dev/null)" ] && break
  sleep 0.1
done
session=$(sed -n 's/.*\[\([0-9]*\)\] incoming session with.*/\1/p' "$boss/binkd.log" | tail -1)
bt_pid=$(pgrep -P "$ruvane_pid" | head -1)
[ -n "$bt_pid" ] || { fail "ruvane runs no bt-binkd"; exit 1; }
victims+=("$bt_pid")
for pid in $(pgrep -P "$bt_pid"); do victims+=("$pid"); done
binkd_pid=$(pgrep -P "$bt_pid" -f '^binkd' | head -1)
[ -n "$binkd_pid" ] || fail "bt-binkd runs no binkd"
for pid in $(pgrep -g "$binkd_pid" 2>/dev/null); do victims+=("$pid"); done
echo "the call: $(call_processes | tr '\n' ';')"

case "$whom" in
  ruvane) kill -KILL "$ruvane_pid" ;;
  bt-binkd) kill -KILL "$bt_pid" ;;
  *) echo "unknown case $whom"; exit 2 ;;
esac
left=
for i in $(seq 1 80); do
  left=$(call_processes | grep -v "^$ruvane_pid ")
  [ -z "$left" ] && break
  sleep 0.1
done
[ -z "$left" ] || fail "processes of the killed call are left after 8 s: $left"
# ruvane itself goes on after a killed bt-binkd; wait for its end.
if [ "$whom" = bt-binkd ]; then
  for i in $(seq 1 600); do kill -0 "$ruvane_pid" 2>/dev/null || break; sleep 0.1; done
fi
wait "$ruvane_pid" 2>/dev/null
echo "---- the killed call"
cat "$work/out1.txt" "$work/err1.txt"
# A killed ruvane: bt-binkd stops binkd, which removes its busy flags. A
# killed bt-binkd: its guard kills binkd, whose flags stay for the next poll
# to find stale (it must send everything below).
if [ "$whom" = ruvane ]; then
  for f in "$p/out/"*.bsy "$p/out/"*.csy; do
    [ -e "$f" ] && fail "a busy flag outlived the killed call: ${f##*/}"
  done
fi

# The boss's side of the broken session: binkd, slowed by its rate limit, may
# not notice the closed connection for minutes and answers busy meanwhile, as
# it would to any call. The test ends that session process of its own boss.
for i in $(seq 1 100); do
  grep -qE "\[$session\] (done|session closed)" "$boss/binkd.log" && break
  [ "$i" = 50 ] && grep -qF "binkd: i " "/proc/$session/cmdline" 2>/dev/null && kill -TERM "$session"
  sleep 0.1
done
# The next poll at full speed: nothing in the way, everything goes out (the
# big file resumed).
e2e_stop_boss
sed -i 's/ -bw 40k\/40k//' "$boss/binkd.cfg"
mv "$boss/binkd.log" "$boss/binkd.log.killed"
e2e_start_boss "$boss" || exit 1
(cd "$work" && env -i "${env_args[@]}" timeout -k 5 120 "$ruvane" "${args[@]}" < /dev/null > "$work/out2.txt" 2> "$work/err2.txt")
rc=$?
echo "---- the next poll"
cat "$work/out2.txt" "$work/err2.txt"
[ "$rc" = 0 ] || fail "the next poll ended with $rc"
grep -qF "Ergebnis ............... Post verschickt." "$work/out2.txt" || fail "the next poll did not send the mail"
for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT BIGFILE.DAT; do
  cmp -s "$keep/$f" "$boss/in/$f" || fail "$f did not reach the boss unchanged"
done
[ -z "$(ls -A "$p/out")" ] || fail "the outbound still holds $(ls -A "$p/out")"
[ -z "$(find "$p" -name 'bt-binkd.cfg*')" ] || fail "binkd's configuration outlived the next poll"
# The boss's mail, received in the killed call or the next, is taken in and
# tossed once.
e2e_import_and_toss "$p/in" "$work/taken" "$work/tosser" "mail 0000abcd.pkt" "mail abcd1234.mo0" ||
  fail "Crosspoint's import and crashmail"

if [ "$failures" -ne 0 ]; then
  echo "---- boss log"; cat "$boss/binkd.log.killed" "$boss/binkd.log" 2>/dev/null
  echo "---- point log"; cat "$p/bt/BINKLEY.LOG" 2>/dev/null
  exit 1
fi
echo "PASS: kill $whom"
exit 0
