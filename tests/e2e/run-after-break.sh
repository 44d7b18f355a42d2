#!/usr/bin/env bash
# bt-binkd alone, in the calls that follow one that broke or came a moment
# before, against a boss binkd on loopback: what the call before left must
# not change what this one sends or receives.
# Usage: run-after-break.sh CASE BT_BINKD
#   request  a request file of the same name and size as one the boss still
#            holds from the call before, with the same time: the boss takes it
#            and answers it
#   busy     an empty busy flag for the boss, as binkd leaves it when it is
#            ended between making it and writing its number into it: the call
#            removes it and goes through
set -u
case_name=$1
bt=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"

e2e_begin after

e2e_adapter_point "$bt"
e2e_write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
rm -f "$p/out"/*

# One call of bt-binkd in the background (its pid in bt_pid), its output in
# WHAT.out; an empty flow file, so that binkd calls.
start_call() {  # what
  [ -e "$p/out/00F00005.CLO" ] || : > "$p/out/00F00005.CLO"
  e2e_bt "RUVANE_BINKD=${point_binkd:-}" > "$work/$1.out" 2>&1 &
  bt_pid=$!
}
# Waits for the call and checks its exit code ("any": not checked).
end_call() {  # what want-code
  wait "$bt_pid"
  local got=$?
  echo "---- $1 (exit code $got)"
  cat "$work/$1.out"
  [ "$2" = any ] || [ "$got" = "$2" ] || fail "$1: bt-binkd ended with $got, expected $2"
}

e2e_start_boss "$boss" || exit 1
case "$case_name" in
  request)
    # The first call learns the name binkd sent the point's request file by
    # (made from the clock's second: a call in the same second gets it too).
    # Then the boss holds a request file under that name as a session that
    # broke before its answerer ran leaves it: the request written anew in
    # the second of that call, same size, same time (or a clock that stands).
    for name in R09969.ZIP R09970.ZIP; do
      printf '%s\r\n' "$name" > "$p/out/00F00005.REQ"
      touch -d @1700000000 "$p/out/00F00005.REQ"
      if [ "$name" = R09970.ZIP ]; then
        sent=$(sed -n 's/.* receiving \([0-9a-f]*\.req\) .*/\1/p' "$boss/binkd.log" | head -1)
        [ -n "$sent" ] || fail "the first call sent no request file"
        cp -p "$p/out/00F00005.REQ" "$boss/in/${sent:-x.req}"
      fi
      start_call "request $name"
      end_call "request $name" 0
      grep -qF "already have" "$boss/binkd.log" && fail "$name: the boss said it already has the request"
      grep -qx "$name" <(cut -d' ' -f1 "$boss/answered.txt" 2>/dev/null) || fail "$name: the boss did not answer it"
      [ -e "$p/in/$name" ] || fail "$name: the answer did not arrive"
    done
    ;;
  busy)
    for flag in 00f00005.bsy 00f00005.csy; do
      : > "$p/out/$flag"
      start_call "empty $flag"
      end_call "empty $flag" 0
      grep -qxF "bt-binkd: removed the empty busy flag $p/out/$flag, which no running binkd holds" "$work/empty $flag.out" ||
        fail "$flag: no line says that the empty flag was removed"
      grep -q "another mailer" "$work/empty $flag.out" && fail "$flag: the call speaks of another mailer"
      [ -e "$p/out/$flag" ] && fail "$flag: the flag is still there"
    done
    ;;
  term|term-binkd)
    command -v strace > /dev/null || { echo "SKIP: strace is not installed (scripts/install-deps.sh installs it)"; exit 77; }
    binkd=$(e2e_binkd) || exit 1
    point_binkd="$work/slow-binkd"
    printf '#!/bin/sh\nexec strace -f -qq -o /dev/null -e trace=write -e inject=write:delay_exit=100000 %s "$@"\n' \
      "$binkd" > "$point_binkd"
    chmod 755 "$point_binkd"
    strace -qq -o /dev/null true 2> /dev/null || { echo "SKIP: strace cannot trace here"; exit 77; }
    hold="$boss/out/00f00005.pnt"
    rm -f "$hold"/*
    head -c 400000 /dev/urandom > "$work/BIG.DAT"
    cp "$work/BIG.DAT" "$hold/BIG.DAT"
    printf '^%s\n' "$hold/BIG.DAT" > "$hold/00000001.hlo"
    start_call "ended while receiving"
    parts="$p/temp/bt-binkd.tmp"
    for _ in $(seq 1 600); do
      [ -n "$(find "$parts" -name '*.dt' -size +140k 2>/dev/null)" ] && break
      sleep 0.05
    done
    bt=$(pgrep -P "$bt_pid" | head -1)
    if [ "$case_name" = term ]; then
      kill -TERM "$bt"
      end_call "ended while receiving" 5
    else
      # binkd's manager: the child of bt-binkd that leads a group of its own.
      group=$(ps -o pgid= -p "$(pgrep -P "$bt" -f '^binkd|strace' | head -1)" | tr -d ' ')
      kill -TERM -- "-$group"
      end_call "ended while receiving" any
    fi
    grep -q "got signal #15" "$log" || fail "binkd was not ended by SIGTERM (the test shows nothing then)"
    dt=$(find "$parts" -name '*.dt' | head -1)
    have=$(stat -c %s "$dt" 2> /dev/null || echo 0)
    cmp -s -n "$have" "$dt" "$work/BIG.DAT" || fail "the part kept of BIG.DAT is not what the boss sent: $(cmp "$dt" "$work/BIG.DAT")"
    grep -qE "^bt-binkd: the partly received BIG\.DAT goes back from [0-9]+ to $have bytes: binkd was ended while it wrote it$" \
      "$work/ended while receiving.out" || fail "no line says how far BIG.DAT goes back"
    grep -qE "^bt-binkd: partly +BIG\.DAT +400000 bytes in all, $have of them here, the next call resumes it$" \
      "$work/ended while receiving.out" || fail "the partly line does not name the bytes kept"
    # The next call, with binkd at its speed, resumes it from there.
    point_binkd=
    start_call "resumed"
    end_call "resumed" 0
    if [ "$have" -gt 0 ]; then
      grep -qF "have $have byte(s) of BIG.DAT" "$log" || fail "binkd did not resume BIG.DAT at $have"
    fi
    cmp -s "$p/in/BIG.DAT" "$work/BIG.DAT" || fail "BIG.DAT resumed is not what the boss sent: $(cmp "$p/in/BIG.DAT" "$work/BIG.DAT")"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
  e2e_show_logs
  exit 1
fi
echo "PASS: after a break, $case_name"
exit 0
