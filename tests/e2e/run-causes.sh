#!/usr/bin/env bash
# bt-binkd alone, with a mailer configuration written by hand, against a boss on
# loopback that fails in each way a call can fail: every failure ends in its own
# exit code and one line that names its cause (and the setting to look at, or
# the log), byte for byte where binkd's words are fixed.
# Usage: run-causes.sh BT_BINKD
#   wrong password, busy flag on the boss, maxservers reached, a silent boss
#   and a short time-out, an unknown host in a network namespace without
#   network, a refused port, a boss that fakes binkd's log lines (M_NUL), a boss
#   without a password for the point, files that binkd stores under other
#   names, a magic name beside a wildcard and a boss with an address in the
#   domain of the point's AKA (the summary and the outbound after it), a break
#   in the middle of a file and its resumption (counted from the offset, with
#   no poll flag of binkd's left), Esc while sending
set -u
bt=$(realpath "$1")
e2e_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/e2e/lib.sh
. "$e2e_dir/lib.sh"

e2e_begin causes
helper_pid=
stop_helper() {
  if [ -n "$helper_pid" ]; then kill "$helper_pid" 2>/dev/null; wait "$helper_pid" 2>/dev/null; fi
  helper_pid=
}
e2e_cleanup_extra() { stop_helper; }

e2e_adapter_point "$bt"
box=02400005.BFG

write_tmp() {  # phone password
  # A flow file, so that binkd calls (a good session removes it).
  [ -e "$p/out/00F00005.CLO" ] || : > "$p/out/00F00005.CLO"
  e2e_write_tmp "$1" "$2" "Include $p/home/RUVANE.INI"
}
# Runs bt-binkd (through PREFIX..., e.g. unshare) and checks its exit code and
# that its last line is LINE (a pattern for grep -E when it starts with "~").
call() {  # what want-code line [prefix...]
  local what=$1 want=$2 line=$3 got last
  shift 3
  local E2E_BT_WRAP=("$@")
  (e2e_bt) > "$work/bt.out" 2>&1
  got=$?
  echo "---- $what (exit code $got)"
  cat "$work/bt.out"
  [ "$got" = "$want" ] || fail "$what: bt-binkd ended with $got, expected $want"
  last=$(tail -1 "$work/bt.out")
  if [ "${line:0:1}" = "~" ]; then
    grep -qE -- "${line:1}" <<< "$last" || fail "$what: the last line is [$last]"
  else
    [ "$last" = "bt-binkd: $line" ] || fail "$what: the last line is [$last], expected [bt-binkd: $line]"
  fi
  grep -qF "$E2E_PASSWORD" "$work/bt.out" && fail "$what: the session password was printed"
  [ "$(grep -c "(exit code" "$work/bt.out")" = 1 ] || fail "$what: not one verdict line"
}
wait_ready() {  # file
  for _ in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  fail "$1 never came"
  return 1
}

: > "$p/out/00F00005.CLO"
e2e_start_boss "$boss" || exit 1

write_tmp "127.0.0.1:$port" wrongpassword
call "wrong password" 7 "the boss refused the session password (Bad password): check PASSWORT in the box file $box (exit code 7)"
grep -qF wrongpassword "$work/bt.out" && fail "wrong password: the password was printed"

write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
# A German locale (made here, so that the machine needs none): the locale's
# number style in the whole summary, one style a line.
mkdir -p "$work/loc"
if command -v localedef > /dev/null && localedef -i de_DE -f UTF-8 "$work/loc/de_DE.UTF-8" 2>/dev/null; then
  head -c 1500000 /dev/urandom > "$boss/out/00f00005.pnt/BIG.DAT"
  printf '^%s\n' "$boss/out/00f00005.pnt/BIG.DAT" >> "$boss/out/00f00005.pnt/00000001.hlo"
  (e2e_bt "LOCPATH=$work/loc" LC_ALL=de_DE.UTF-8) > "$work/bt.out" 2>&1
  echo "---- German locale (exit code $?)"
  cat "$work/bt.out"
  grep -qE "^bt-binkd: received +BIG\.DAT +1\.500\.000 bytes$" "$work/bt.out" || fail "German locale: BIG.DAT not in its style"
  grep -qE "^bt-binkd: total +[0-9]+ sent, [0-9]+ received, 1\.5[0-9]{2}\.[0-9]{3} bytes in [0-9]+(,[0-9])? s \([0-9.]+(,[0-9])? [KM]?B/s\)$" \
    "$work/bt.out" || fail "German locale: the total mixes number styles"
  [ -e "$p/out/00F00005.CLO" ] || : > "$p/out/00F00005.CLO"
else
  echo "---- German locale: localedef cannot make de_DE.UTF-8 here, not tested"
fi
# The boss holds a busy flag for the point (another of its sessions with it).
echo 1 > "$boss/out/00f00005.pnt/00000001.bsy"
call "busy flag on the boss" 4 "the boss is busy (Secure AKA 2:240/5.1@fidonet busy); try again later (exit code 4)"
rm "$boss/out/00f00005.pnt/00000001.bsy"
e2e_stop_boss

# maxservers 1, and a connection that holds the one server.
echo "maxservers 1" >> "$boss/binkd.cfg"
e2e_start_boss "$boss" || exit 1
python3 -c 'import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
open(sys.argv[2], "w").write("ready")
time.sleep(60)' "$port" "$work/holder.ready" &
helper_pid=$!
wait_ready "$work/holder.ready"
for _ in $(seq 1 50); do grep -q "incoming session with" "$boss/binkd.log" && break; sleep 0.1; done
call "maxservers reached" 8 "the boss takes no more callers now (Too many servers); try again later (exit code 8)"
stop_helper
e2e_stop_boss
sed -i '/^maxservers/d' "$boss/binkd.cfg"

# A boss that takes the connection and never speaks, with binkd's time-out
# shortened in the user's settings.
silent=$(e2e_free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(5)
open(sys.argv[2], "w").write("ready")
time.sleep(60)' "$silent" "$work/silent.ready" &
helper_pid=$!
wait_ready "$work/silent.ready"
printf 'timeout 2\n' > "$p/home/RUVANE.INI"
write_tmp "127.0.0.1:$silent" "$E2E_PASSWORD"
call "silent boss" 9 "the boss did not answer in time at host 127.0.0.1 port $silent (timeout!); details in $log (exit code 9)"
rm "$p/home/RUVANE.INI"
stop_helper

# An unknown host name, in a network namespace without network: binkd's own
# reason from the resolver.
netns=()
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  netns=(unshare -n)
elif unshare -rn true 2>/dev/null; then
  netns=(unshare -rn)
fi
if [ "${#netns[@]}" -gt 0 ]; then
  write_tmp "boss.invalid:24554" "$E2E_PASSWORD"
  call "unknown host" 10 \
    "~^bt-binkd: the boss's host name boss\.invalid was not found \([A-Za-z ]+\); check TELEFON in the box file $box \(exit code 10\)$" \
    "${netns[@]}"
  grep -qF "getaddrinfo failed: " "$log" || fail "unknown host: binkd did not log its reason"
else
  # The other causes are still tried; the test then ends as skipped (77).
  echo "SKIP: unknown host: no network namespace can be made here (unshare -n, unshare -rn)"
  skipped=1
fi

refused=$(e2e_free_port)
write_tmp "127.0.0.1:$refused" "$E2E_PASSWORD"
call "refused port" 11 \
  "the boss's host refused the connection at host 127.0.0.1 port $refused (Connection refused); check TELEFON in the box file $box (exit code 11)"

# A boss that sends binkd's words as M_NUL texts: no file, no good end.
fake=$(e2e_free_port)
python3 "$e2e_dir/fake-boss.py" "$fake" "$work/fake.ready" &
helper_pid=$!
wait_ready "$work/fake.ready"
write_tmp "127.0.0.1:$fake" "$E2E_PASSWORD"
# The small peer offers no CRAM-MD5: this point lets its password go in plain text.
printf 'node 2:240/5@fidonet -nomd\n' > "$p/home/RUVANE.INI"
call "boss that fakes log lines" 2 \
  "the session with the boss broke off (no files for you); details in $log (exit code 2)"
rm "$p/home/RUVANE.INI"
grep -qF "rcvd: FAKE.ZIP" "$log" || fail "binkd did not log the fake text (the test shows nothing then)"
grep -E "^bt-binkd: received|FAKE|EVIL|completed" "$work/bt.out" && fail "a fake text counted"
grep -qx "bt-binkd: total     0 sent, 0 received, 0 bytes in [0-9.]* s" "$work/bt.out" || fail "fake texts counted in the total"
stop_helper

# The summary true to the files: binkd stores a file whose name the inbound
# holds under another name, a name with a blank stands as it is, and a boss
# with an address in the domain of the point's AKA (for whose busy flags binkd
# makes an outbound of that domain) leaves no empty folder. Then the boss's
# answer to the magic name FILES, which the wildcard request beside it
# matches too.
e2e_stop_boss
cp "$boss/binkd.cfg" "$work/boss.cfg"
sed -i "s|^address .*|address 2:240/5@fidonet 2:240/5@othernet|" "$boss/binkd.cfg"
echo "domain othernet $boss/other 2" >> "$boss/binkd.cfg"
hold="$boss/out/00f00005.pnt"
printf 'a monday bundle\n' > "$hold/abcd1234.mo0"
printf 'a name with a blank\n' > "$hold/My File.dat"
printf '^%s\n' "$hold/abcd1234.mo0" "$hold/My File.dat" > "$hold/00000001.hlo"
rm -f "$p/in"/*
printf 'an older monday bundle\n' > "$p/in/abcd1234.mo0"
e2e_start_boss "$boss" || exit 1
write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
sed -i 's|^Address 2:240/5.1|&\r\nAddress 2:240/5.2@othernet|' "$tmp"
call "files stored under other names" 0 "session with the boss completed (exit code 0)"
grep -qF "abcd1234.mo0 -> $p/in/abcd1230.mo0" "$log" || fail "binkd did not store the bundle under another name"
grep -qE '^bt-binkd: received +abcd1230\.mo0 +16 bytes \(sent as abcd1234\.mo0\)$' "$work/bt.out" ||
  fail "the summary does not name the bundle as binkd stored it"
grep -qE '^bt-binkd: received +My File\.dat +20 bytes$' "$work/bt.out" || fail "the name with a blank is not shown as it is"
[ "$(cat "$p/in/abcd1234.mo0")" = "an older monday bundle" ] || fail "the older bundle was replaced"
grep -qF "addr: 2:240/5@othernet" "$log" || fail "the boss did not show its address in othernet"
[ -e "$p/out/bt-binkd-othernet" ] && fail "the empty outbound of othernet stayed"
echo "FILES allfiles.txt" > "$boss/magic.txt"
write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
printf 'FILES\r\n*.TXT\r\n' > "$p/out/00F00005.REQ"
call "a magic name beside a wildcard" 0 "session with the boss completed (exit code 0)"
grep -qE '^bt-binkd: answered +FILES +as allfiles\.txt$' "$work/bt.out" || fail "FILES is not answered by allfiles.txt"
grep -q "no answer" "$work/bt.out" && fail "an answered request counts as unanswered"
e2e_stop_boss
cp "$work/boss.cfg" "$boss/binkd.cfg"
rm -f "$boss/magic.txt"
e2e_start_boss "$boss" || exit 1

# A boss without a password for the point: the session is unsecure.
e2e_stop_boss
sed -i 's|^node 2:240/5.1@fidonet .*|node 2:240/5.1@fidonet - -|' "$boss/binkd.cfg"
e2e_start_boss "$boss" || exit 1
write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
call "unsecure session" 0 "session with the boss completed (exit code 0)"
grep -qxF "bt-binkd: warning: the boss took the session as unsecure although PASSWORT in the box file $box is set: the boss has no password for this point" \
  "$work/bt.out" || fail "unsecure session: no warning"
e2e_stop_boss

# A break in the middle of a file, and its resumption: the next call counts
# the bytes from where it took the file up.
sed -i "s|^node 2:240/5.1@fidonet .*|node 2:240/5.1@fidonet -bw 40k/40k - $E2E_PASSWORD|" "$boss/binkd.cfg"
hold="$boss/out/00f00005.pnt"
head -c 200000 /dev/urandom > "$hold/BIGIN.ZIP"
printf '^%s\n' "$hold/BIGIN.ZIP" > "$hold/00000001.hlo"
e2e_start_boss "$boss" || exit 1
write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
# A file going out that the break cuts too: the flow file stays.
head -c 400000 /dev/urandom > "$p/out/HALFOUT.DAT"
printf '^%s\r\n' "$p/out/HALFOUT.DAT" > "$p/out/00F00005.CLO"
e2e_bt > "$work/bt.out" 2>&1 &
bt_pid=$!
e2e_cut_session "$p/temp" "$boss" || fail "the boss never started a session"
wait "$bt_pid"
got=$?
echo "---- broken in a file (exit code $got)"
cat "$work/bt.out"
[ "$got" = 2 ] || fail "broken in a file: exit code $got"
have=$(sed -n 's/.*receiving of BIGIN.ZIP interrupted at \([0-9]*\)$/\1/p' "$log" | tail -1)
[ -n "$have" ] || fail "binkd did not log where the file broke"
grep -qE "^bt-binkd: partly +BIGIN\.ZIP +200000 bytes in all, ${have:-x} of them here, the next call resumes it$" \
  "$work/bt.out" || fail "broken in a file: no partly line with the bytes held"
grep -qE "^bt-binkd: the session with the boss broke off \(recv: [^)]*\); details in $log \(exit code 2\)$" \
  "$work/bt.out" || fail "broken in a file: no line names the break"
# binkd put its poll flag beside the flow file, which is still there: the flag goes.
grep -qF "restoring poll with" "$log" || fail "broken in a file: binkd made no poll flag (the test shows nothing then)"
[ -e "$p/out/00F00005.CLO" ] || fail "broken in a file: the flow file is gone"
[ -e "$p/out/00f00005.clo" ] && fail "broken in a file: binkd's poll flag 00f00005.clo stayed beside 00F00005.CLO"
rm -f "$p/out/00F00005.CLO" "$p/out/HALFOUT.DAT"
write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
call "resumed file" 0 "session with the boss completed (exit code 0)"
now=$((200000 - ${have:-0}))
grep -qxF "bt-binkd: received  BIGIN.ZIP 200000 bytes, $now of them now (resumed at $have)" "$work/bt.out" ||
  fail "resumed file: not counted from its offset"
grep -qE "^bt-binkd: total +0 sent, 1 received, $now bytes in [0-9.]+ s \([0-9]+ KB/s\)$" "$work/bt.out" ||
  fail "resumed file: the total is not this session's bytes"

# Esc while a file goes out: the line speaks of sending, not of files to receive.
rm -f "$hold/BIGIN.ZIP" "$hold/00000001.hlo"
head -c 400000 /dev/urandom > "$p/out/BIGOUT.DAT"
printf '^%s\r\n' "$p/out/BIGOUT.DAT" > "$p/out/00F00005.CLO"
(cd "$p/bt" && env -i LC_ALL=C "PATH=$PATH" python3 "$e2e_dir/pty-drive.py" --timeout 60 --out "$work/esc.out" \
  'wait:bt-binkd: sending BIGOUT.DAT' 'sleep:1' 'send:\x1b' -- ./BT32.EXE mail config "$tmp")
got=$?
echo "---- Esc while sending (exit code $got)"
tr -d '\r' < "$work/esc.out" | sed 's/\x1b\[K//g' | tail -5
[ "$got" = 6 ] || fail "Esc while sending: exit code $got"
grep -qF "bt-binkd: call broken off with Esc while sending BIGOUT.DAT; unsent files go with the next call (exit code 6)" \
  "$work/esc.out" || fail "Esc while sending: the line does not name the sending"
grep -qF "partly received" "$work/esc.out" && fail "Esc while sending: it speaks of partly received files"
[ -e "$p/out/BIGOUT.DAT" ] || fail "Esc while sending: the file is gone"

if [ "$failures" -ne 0 ]; then
  e2e_show_logs
  exit 1
fi
if [ "${skipped:-0}" = 1 ]; then
  echo "SKIP: causes, all but the unknown host passed"
  exit 77
fi
echo "PASS: causes"
exit 0
