#!/usr/bin/env bash
# One end-to-end netcall: ruvane with bt-binkd as BT32.EXE calls a boss binkd on
# loopback. Usage: run-case.sh CASE RUVANE BT_BINKD
#   good   Linux paths: everything goes out, the request is answered, one attempt
#   down   the boss is not there: every attempt fails, nothing is lost
#   os2    OS/2 paths on a mapped drive D, the disk's names in lower case, and
#          RUVANE.INI with a binkd setting of the user's
#   broken the boss's session dies half-way through a file: the next attempt
#          resumes it
#   adapter  bt-binkd alone with hand-written mailer configurations: its exit
#          codes, the busy flags, the secret configuration file
#   names  a UTF-8 locale, every directory of the point below one with an
#          umlaut (its settings in code page 850), a program directory whose
#          name is no UTF-8, and outgoing files whose names are no ASCII: all
#          of them go out
#   domains  in a network namespace of its own: the boss on [::1], called by
#          the server address 2:240/5@fidonet with a box in 5D form, an AKA in
#          another domain and one in another zone; the boss sends mail in small
#          letters and files that look like mail but are not
# Every case runs a model of Crosspoint's import afterwards
# (crosspoint-import.sh), and crashmail tosses what it takes: nothing the
# boss sent is lost, every piece of mail is taken in, every message tossed
# once.
set -u
case_name=$1
if [ "$case_name" = domains ] && [ -z "${E2E_NETNS:-}" ]; then
  # binkd cannot listen on [::1] by name, only on every address: so only
  # loopback may exist where it listens.
  ns=(unshare -n)
  [ "$(id -u)" = 0 ] || ns=(unshare -rn)
  if ! "${ns[@]}" true 2>/dev/null; then
    echo "SKIP: no network namespace can be made here"
    exit 77
  fi
  exec env E2E_NETNS=1 "${ns[@]}" bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
fi
ruvane=$(realpath "$2") bt=$(realpath "$3")
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"

e2e_begin e2e
expect_same() {  # file-a file-b
  cmp -s "$1" "$2" || fail "$2 differs from $1"
}
expect_gone() {
  [ ! -e "$1" ] || fail "$1 is still there"
}
expect_there() {
  [ -e "$1" ] || fail "$1 is missing"
}
# Names in a directory, one a line, sorted.
names() { (cd "$1" && LC_ALL=C ls -A | LC_ALL=C sort); }
expect_names() {  # dir name...
  local want got
  want=$(printf '%s\n' "${@:2}" | LC_ALL=C sort | sed '/^$/d')
  got=$(names "$1")
  [ "$want" = "$got" ] || fail "$1 holds [$(echo $got)], expected [$(echo $want)]"
}
count_lines() {  # text pattern
  grep -cF -- "$2" <<< "$1"
}

port=$(e2e_free_port) || { echo "no free port"; exit 1; }
boss="$work/boss"
# For the broken session the boss receives slowly, so that it can be cut off
# in the middle of a file.
[ "$case_name" = broken ] && export E2E_BOSS_NODE_FLAGS="-bw 40k/40k"
[ "$case_name" = domains ] && export E2E_BOSS_LISTEN='*'
e2e_make_boss "$boss" "$port"
if [ "$case_name" = domains ]; then
  # Mail in small and mixed letters, and files whose names come close to mail.
  hold="$boss/out/00f00005.pnt"
  printf 'tuesday bundle\n' > "$hold/abcd1234.tu1"
  printf 'wednesday bundle\n' > "$hold/Abcd5678.We2"
  printf 'a packet\n' > "$hold/db46777b.pkt"
  for f in TRAILER.MOV SETUP.PKG theme.thm PHOTO.WEBP GAME.SAV SONG.MOD; do
    printf 'requested file %s\n' "$f" > "$hold/$f"
  done
  for f in abcd1234.tu1 Abcd5678.We2 db46777b.pkt TRAILER.MOV SETUP.PKG theme.thm PHOTO.WEBP GAME.SAV SONG.MOD; do
    printf '^%s\n' "$hold/$f" >> "$hold/00000001.hlo"
  done
fi
# The boss's mail is real, so that crashmail on the point can toss what
# Crosspoint's import takes in.
mail_files=()
case "$case_name" in
  good|os2|names|domains|broken)
    command -v crashwrite > /dev/null || { echo "crashmail is not installed (scripts/install-deps.sh --tests installs it)"; exit 1; }
    mail_files=(0000abcd.pkt abcd1234.mo0)
    [ "$case_name" = domains ] && mail_files+=(abcd1234.tu1 Abcd5678.We2 db46777b.pkt)
    for f in "${mail_files[@]}"; do
      e2e_real_mail "$boss/out/00f00005.pnt/$f" "mail $f" || { echo "crashwrite made no mail $f"; exit 1; }
    done
    ;;
esac
form=linux
[ "$case_name" = os2 ] && form=os2
root=$work
[ "$case_name" = names ] && root="$work/"$'M\xc3\xbcller'
e2e_make_point "$root" "$form" "$port" "$bt"
p="$root/point"
home="$p/home"
if [ "$case_name" = names ]; then
  # Crosspoint's files hold code page 850, where the umlaut is one byte.
  printf 'TEMPDIR=%s\r\n' "$p/temp" >> "$p/xp/XPOINT.CFG"
  LC_ALL=C sed -i 's/\xc3\xbc/\x81/g' "$p/xp/XPOINT.CFG" "$p/xp/02400005.BFG"
  # A program directory named in a code page of old (CP437 "ä"), and the user's
  # binkd settings there, which bt-binkd must find: received names in upper case.
  home="$p/"$'prog\x84'
  mkdir "$home"
  printf 'inboundcase upper\n' > "$home/RUVANE.INI"
  # Outgoing files: an umlaut, a name that is no UTF-8, a character outside
  # CP850, and the last two kinds in one name.
  for f in $'M\xc3\xbcller.zip' $'raw\x81.zip' $'\xe2\x82\xacuro.txt' $'Gr\xc3\xbc\xc3\x9fe\xe2\x82\xac.txt'; do
    printf 'outgoing file %s\n' "$f" > "$p/out/$f"
  done
fi
if [ "$case_name" = domains ]; then
  # The box in 5D form, with an AKA in another domain and one in another zone,
  # and the boss on IPv6 loopback.
  sed -i -e 's/^BOXNAME=.*/BOXNAME=2:240\/5@fidonet\r/' -e 's/^TELEFON=.*/TELEFON=[::1]:'"$port"'\r/' \
    "$p/xp/02400005.BFG"
  e2e_crlf "AKAS=2:240/5.2@othernet 3:33/3.3" >> "$p/xp/02400005.BFG"
fi
if [ "$case_name" = good ]; then
  # A request that the boss cannot answer, and a sysop name with an umlaut
  # (code page 850), which the boss must get in plain ASCII.
  e2e_crlf "2:240/5" "FILES BIGFILE.ZIP/secret MISSING.ZIP" "" "2:999/1" "OTHER.ZIP" "" > "$p/xp/REQUEST.DAT"
  echo MISSING.ZIP > "$boss/unknown.txt"
  sed -i 's/^USERNAME=.*/USERNAME=Peter M\x81ller\r/' "$p/xp/02400005.BFG"
fi
keep="$work/sent"
mkdir -p "$keep"
if [ "$case_name" = broken ]; then
  head -c 200000 /dev/urandom > "$p/out/BIGFILE.DAT"
fi
cp -p "$p/out/"* "$keep/"
cp -p "$boss/out/00f00005.pnt/"* "$keep/" 2>/dev/null
# What the boss has for the point, apart.
from_boss="$work/from-boss"
mkdir -p "$from_boss"
cp -p "$boss/out/00f00005.pnt/"* "$from_boss/" 2>/dev/null
rm -f "$from_boss"/*.hlo

if [ "$case_name" != down ]; then
  e2e_start_boss "$boss" || exit 1
fi

# bt-binkd alone, with a mailer configuration written by hand: its exit codes.
if [ "$case_name" = adapter ]; then
  tmp="$p/home/RUVANE.TMP"
  write_tmp() {  # phone password
    e2e_crlf "Address 2:240/5.1" "Address 2:240/5.2" "BossPhone $1" "BossPwd $2" \
      "NetFile $p/in" "Hold $p/out" "Sysop Peter Punkt" "System Ruvane v0.93" "Init ATZ|" \
      "Port 1" "Baud 38400" "Flags $p/temp" "StatusLog $p/temp/BINKLEY.LOG" "Prefix " \
      "PollTries 0003" "Include $p/home/RUVANE.INI" > "$tmp"
  }
  adapter() {  # expected-code what [env...]
    local want=$1 what=$2 got
    shift 2
    (cd "$p/bt" && env -i LC_ALL=C "PATH=$PATH" "$@" timeout -k 5 60 ./BT32.EXE mail config "$tmp" \
      < /dev/null > "$work/bt.out" 2>&1)
    got=$?
    [ "$got" = "$want" ] || { fail "$what: bt-binkd ended with $got, expected $want"; cat "$work/bt.out"; }
    grep -qF "$E2E_PASSWORD" "$work/bt.out" && fail "$what: the session password was printed"
  }
  : > "$p/out/00F00005.CLO"
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  # A busy flag of a running binkd (the boss's own process will do): no call.
  echo "$BOSS_PID" > "$p/out/00f00005.bsy"
  adapter 4 "busy flag of a living binkd"
  expect_there "$p/out/00F00005.CLO"
  grep -q "call to" "$p/temp/BINKLEY.LOG" 2>/dev/null && fail "binkd called although the boss was busy"
  # A flag left by a binkd that is gone is removed, and the call goes through.
  sh -c 'exit 0' & dead=$!
  wait "$dead"
  echo "$dead" > "$p/out/00f00005.bsy"
  printf '^%s\r\n' "$p/out/ATTACH.TXT" > "$p/out/00F00005.CLO"
  # A link at the configuration's name is replaced, not written through; a
  # directory for partial files that others may enter is not used.
  printf 'precious\n' > "$work/victim"
  (umask 077 && printf 'BossPwd of a killed run\n' > "$p/temp/bt-binkd.cfg.Ab12Cd")
  rm -rf "$p/temp/bt-binkd.cfg" "$p/temp/bt-binkd.tmp"
  ln -s "$work/victim" "$p/temp/bt-binkd.cfg"
  mkdir -m 755 "$p/temp/bt-binkd.tmp"
  adapter 0 "stale busy flag"
  [ "$(cat "$work/victim")" = precious ] || fail "bt-binkd wrote through a link at bt-binkd.cfg"
  [ -L "$p/temp/bt-binkd.cfg" ] && fail "bt-binkd.cfg is still a link"
  # The directory for partial files that the call took: bt-binkd names any
  # other than the usual one.
  temp_inbound() {
    local used
    used=$(sed -n 's/.*; using \(.*\)$/\1/p' "$work/bt.out" | tail -1)
    echo "${used:-$p/temp/bt-binkd.tmp}"
  }
  own_tmp="$p/temp/bt-binkd.tmp.$(id -u)"
  [ "$(temp_inbound)" = "$own_tmp" ] || fail "partial files go to $(temp_inbound), not to $own_tmp"
  [ "$(stat -c %a "$own_tmp")" = 700 ] || fail "$own_tmp is not 0700"
  [ "$(stat -c %a "$p/temp/bt-binkd.tmp")" = 755 ] || fail "the loose bt-binkd.tmp was changed"
  rmdir "$p/temp/bt-binkd.tmp" "$own_tmp"
  expect_gone "$p/temp/bt-binkd.cfg.Ab12Cd"
  expect_gone "$p/out/00f00005.bsy"
  expect_gone "$p/out/00F00005.CLO"
  expect_gone "$p/out/ATTACH.TXT"
  expect_same "$keep/ATTACH.TXT" "$boss/in/ATTACH.TXT"
  # binkd's configuration holds the password: it goes with the call, and what
  # a killed run left under the name of an unfinished write goes with the next.
  expect_gone "$p/temp/bt-binkd.cfg"
  : > "$p/out/00F00005.CLO"
  write_tmp "127.0.0.1:$port" wrongpassword
  # A link at bt-binkd.tmp, even to a private directory of the user, is not used.
  mkdir -m 700 "$work/elsewhere"
  ln -s "$work/elsewhere" "$p/temp/bt-binkd.tmp"
  adapter 7 "wrong password"
  grep -qxF "bt-binkd: the boss refused the session password (Bad password): check PASSWORT in the box file 02400005.BFG (exit code 7)" \
    "$work/bt.out" || fail "wrong password: no line names PASSWORT"
  grep -qF wrongpassword "$work/bt.out" && fail "wrong password: the password was printed"
  [ "$(temp_inbound)" = "$own_tmp" ] || fail "a link at bt-binkd.tmp was used"
  rm "$p/temp/bt-binkd.tmp"
  rmdir "$own_tmp"
  if [ "$(id -u)" = 0 ]; then
    # A private directory of another user, at both names, is not used either.
    mkdir -m 700 "$p/temp/bt-binkd.tmp" "$own_tmp"
    chown nobody "$p/temp/bt-binkd.tmp" "$own_tmp"
  fi
  expect_there "$p/out/00F00005.CLO"
  write_tmp "127.0.0.1:$(e2e_free_port)" "$E2E_PASSWORD"
  adapter 11 "nobody listening"
  if [ "$(id -u)" = 0 ]; then
    case "$(temp_inbound)" in
      "$p/temp/bt-binkd.tmp"|"$own_tmp") fail "a directory of another user was used for partial files" ;;
    esac
    # The fresh directory, left empty, is removed after the call.
    expect_names "$p/temp" BINKLEY.LOG bt-binkd.tmp "bt-binkd.tmp.$(id -u)"
  fi
  write_tmp "" "$E2E_PASSWORD"
  adapter 1 "no BossPhone"
  # A path with a NUL in it (ruvane writes a setting's value as it is) names no
  # place: cut at the NUL it would name the directory before it.
  for key in NetFile Hold Flags StatusLog Include; do
    write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
    LC_ALL=C sed -i "s|^\($key [^\r]*\)|\1\x00junk|" "$tmp"
    adapter 1 "a NUL in $key"
    grep -qF "($key) holds a control character: " "$work/bt.out" || fail "a NUL in $key: no clear message"
  done
  expect_there "$p/out/00F00005.CLO"
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  adapter 5 "no binkd" RUVANE_BINKD=/nonexistent/binkd
  expect_there "$p/out/00F00005.CLO"
  # Its options: usage and version on standard output, exit status 0.
  "$bt" --help > "$work/help.txt" 2>&1 || fail "bt-binkd --help ended with $?"
  grep -q '^usage: bt-binkd mail config <file>$' "$work/help.txt" || fail "bt-binkd --help shows no usage"
  version=$("$ruvane" --version)
  [ "$("$bt" --version)" = "bt-binkd v${version#Ruvane v}" ] || fail "bt-binkd --version: $("$bt" --version)"
  # --check: one line per check, 0 when all is well, and nothing left behind.
  check_run() {  # expected-code what [env...]
    local want=$1 what=$2 got
    shift 2
    mkdir -p "$work/tmpdir"
    (cd "$p/bt" && env -i LC_ALL=C "PATH=$PATH" "TMPDIR=$work/tmpdir" "$@" timeout -k 5 60 ./BT32.EXE \
      --check mail config "$tmp" < /dev/null > "$work/check.out" 2> "$work/check.err")
    got=$?
    [ "$got" = "$want" ] || { fail "--check, $what: ended with $got, expected $want"; cat "$work/check.out" "$work/check.err"; }
    grep -qvE '^(not )?ok: ' "$work/check.out" && fail "--check, $what: a line that is no check"
    [ -s "$work/check.err" ] && { fail "--check, $what: wrote to standard error"; cat "$work/check.err"; }
    grep -qF "$E2E_PASSWORD" "$work/check.out" && fail "--check, $what: the session password was printed"
    [ -z "$(ls -A "$work/tmpdir")" ] || fail "--check, $what: left $(ls -A "$work/tmpdir")"
  }
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  : > "$p/out/00F00005.CLO"
  before=$(cd "$p" && find . | LC_ALL=C sort)
  boss_log=$(wc -c < "$boss/binkd.log")
  check_run 0 "all well"
  grep -qxF "ok: binkd accepts the configuration that bt-binkd would write" "$work/check.out" ||
    fail "--check did not have binkd read the configuration"
  [ "$before" = "$(cd "$p" && find . | LC_ALL=C sort)" ] || fail "--check changed the point's files"
  [ "$boss_log" = "$(wc -c < "$boss/binkd.log")" ] || fail "--check called the boss"
  write_tmp "no-such-host.invalid" "$E2E_PASSWORD"
  check_run 1 "unknown host"
  # With the resolver's reason, never an empty one.
  grep -q "^not ok: the boss's host name no-such-host.invalid does not resolve: [^;]" "$work/check.out" ||
    fail "--check did not name the unknown host with the reason: $(grep "does not resolve" "$work/check.out")"
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  printf 'limit-rate 64k\n' > "$p/home/RUVANE.INI"
  check_run 1 "RUVANE.INI that binkd refuses"
  grep -q "^not ok: binkd refuses the configuration that bt-binkd would write: .*RUVANE.INI: line 1" "$work/check.out" ||
    fail "--check did not name the line binkd refuses"
  rm "$p/home/RUVANE.INI"
  check_run 1 "no binkd" RUVANE_BINKD=/nonexistent/binkd
  # The check's configuration (gone with the check) holds no copy of the password.
  printf '#!/bin/sh\ncp "$2" "%s"\n' "$work/seen.cfg" > "$work/binkd-seen"
  chmod 755 "$work/binkd-seen"
  check_run 0 "binkd that keeps what it read" "RUVANE_BINKD=$work/binkd-seen"
  grep -q '^node 2:240/5@fidonet -md 127.0.0.1:[0-9]* "xxxxxx"$' "$work/seen.cfg" ||
    fail "--check's configuration: $(grep '^node' "$work/seen.cfg")"
  grep -qF "$E2E_PASSWORD" "$work/seen.cfg" && fail "--check wrote the password"
  # An OS/2 path on a drive that is not mapped names the variable that maps it.
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  sed -i 's|^Flags .*|Flags D:\\XP\\TEMP\r|' "$tmp"
  check_run 1 "unmapped drive"
  grep -qxF 'not ok: the flags directory (Flags) does not exist: D:\XP\TEMP; drive D: is not mapped to a directory; set RUVANE_DRIVE_D=<directory>' \
    "$work/check.out" || fail "--check gave no drive hint"
  adapter 1 "unmapped drive"
  grep -qxF 'bt-binkd: drive D: is not mapped to a directory; set RUVANE_DRIVE_D=<directory>' "$work/bt.out" ||
    fail "no drive hint in the call"
  # A setting shown in a message shows its control characters as '?'.
  write_tmp $'\e[2Jhost name' "$E2E_PASSWORD"
  adapter 1 "escape sequence in BossPhone"
  grep -qF 'BossPhone is no internet address (host, host:port, [IPv6]:port): ?[2Jhost name' "$work/bt.out" ||
    fail "the escape sequence in BossPhone was not shown as ?"
  LC_ALL=C grep -q $'\e' "$work/bt.out" && fail "an escape sequence from the settings reached the terminal"
  # RUVANE.INI and the flags directory must be the user's alone: binkd would do
  # what the file says, and the directory holds its configuration.
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  printf 'exec "/bin/touch %s" *\n' "$work/pwned" > "$p/home/RUVANE.INI"
  chmod 666 "$p/home/RUVANE.INI"
  adapter 1 "RUVANE.INI that others may write"
  grep -qF "bt-binkd: the settings file (Include) $p/home/RUVANE.INI may be written by group or others" "$work/bt.out" ||
    fail "no word that RUVANE.INI may be written by others"
  rm "$p/home/RUVANE.INI"
  chmod 775 "$p/temp"
  adapter 1 "flags directory that others may write"
  grep -qF "bt-binkd: the flags directory (Flags) $p/temp may be written by group or others" "$work/bt.out" ||
    fail "no word that the flags directory may be written by others"
  chmod 755 "$p/temp"
  expect_gone "$work/pwned"
  grep -qF "$E2E_PASSWORD" "$p/temp/BINKLEY.LOG" 2>/dev/null && fail "the password is in binkd's log"
  # A call killed while binkd runs leaves its configuration; the next call
  # replaces it and takes it away at its end.
  printf '#!/bin/sh\necho $$ > "%s"\nexec sleep 60\n' "$work/stuck.pid" > "$work/binkd-stuck"
  chmod 755 "$work/binkd-stuck"
  rm -f "$work/stuck.pid"
  (cd "$p/bt" && exec env -i LC_ALL=C "PATH=$PATH" "RUVANE_BINKD=$work/binkd-stuck" ./BT32.EXE mail config "$tmp" \
    < /dev/null > "$work/bt.out" 2>&1) &
  killed=$!
  for _ in $(seq 1 100); do [ -s "$work/stuck.pid" ] && break; sleep 0.1; done
  kill -KILL "$killed" 2>/dev/null
  wait "$killed" 2>/dev/null
  kill "$(cat "$work/stuck.pid")" 2>/dev/null
  expect_there "$p/temp/bt-binkd.cfg"
  : > "$p/out/00F00005.CLO"
  adapter 0 "the call after a killed one"
  expect_gone "$p/temp/bt-binkd.cfg"
  # The log is rotated at its size: one old log is kept.
  head -c 1100000 /dev/zero | tr '\0' 'x' > "$p/temp/BINKLEY.LOG"
  printf 'an older log\n' > "$p/temp/BINKLEY.OLD"
  : > "$p/out/00F00005.CLO"
  adapter 0 "a log at its size"
  [ "$(wc -c < "$p/temp/BINKLEY.OLD")" = 1100000 ] || fail "BINKLEY.LOG was not rotated to BINKLEY.OLD"
  [ "$(wc -c < "$p/temp/BINKLEY.LOG")" -lt 100000 ] || fail "BINKLEY.LOG was not begun anew"
  grep -qF "call to 2:240/5@fidonet" "$p/temp/BINKLEY.LOG" || fail "the new BINKLEY.LOG lacks the call"
  # A boss that cannot do CRAM-MD5 never gets the password in plain text,
  # unless the user's settings allow it for this boss.
  e2e_stop_boss
  E2E_BOSS_ARGS=-m e2e_start_boss "$boss" || exit 1
  write_tmp "127.0.0.1:$port" "$E2E_PASSWORD"
  rm -f "$p/home/RUVANE.INI"
  : > "$p/out/00F00005.CLO"
  adapter 2 "a boss without CRAM-MD5"
  grep -qF "CRAM-MD5 is not supported by remote" "$p/temp/BINKLEY.LOG" || fail "binkd did not insist on CRAM-MD5"
  grep -qF "(plain text)" "$boss/binkd.log" && fail "the password went to a boss without CRAM-MD5"
  grep -qF "RUVANE.INI" "$work/bt.out" || fail "no word how to allow a plain password"
  printf 'node 2:240/5@fidonet -nomd\n' > "$p/home/RUVANE.INI"
  adapter 0 "a plain password allowed in RUVANE.INI"
  grep -qF "pwd protected session (plain text)" "$boss/binkd.log" || fail "no plain-text session after -nomd"
  rm "$p/home/RUVANE.INI"
  # A password with a percent sign reaches the boss as it is (binkd expands
  # %NAME% in its configuration); the boss's own configuration doubles it.
  e2e_stop_boss
  sed -i 's|^node 2:240/5.1@fidonet\(.*\) - .*|node 2:240/5.1@fidonet\1 - "abc%%def%%HOME%%"|' "$boss/binkd.cfg"
  e2e_start_boss "$boss" || exit 1
  : > "$p/out/00F00005.CLO"
  write_tmp "127.0.0.1:$port" 'abc%def%HOME%'
  adapter 0 "a password with percent signs"
  grep -qF "pwd protected session (MD5)" "$boss/binkd.log" || fail "no CRAM-MD5 session with the percent password"
  if [ "$failures" -ne 0 ]; then
    echo "---- boss log"; cat "$boss/binkd.log"
    echo "---- point log"; cat "$p/temp/BINKLEY.LOG"
    exit 1
  fi
  echo "PASS: adapter"
  exit 0
fi

locale=C
[ "$case_name" = names ] && locale=C.UTF-8
env_args=("LC_ALL=$locale" "PATH=$PATH" "HOME=$work" "RUVANE_HOME=$home")
if [ "$form" = os2 ]; then
  env_args+=("RUVANE_DRIVE_D=$work")
  # The user's own binkd settings: received names in upper case.
  printf 'inboundcase upper\n' > "$p/home/RUVANE.INI"
  args=(2:240/5 'D:\POINT\XP' 'D:\POINT\BT')
elif [ "$case_name" = domains ]; then
  args=(2:240/5@fidonet "$p/xp" "$p/bt")
else
  args=(2:240/5 "$p/xp" "$p/bt")
fi
(cd "$work" && env -i "${env_args[@]}" timeout -k 5 120 "$ruvane" "${args[@]}" < /dev/null > "$work/out.txt" 2> "$work/err.txt") &
ruvane_pid=$!
if [ "$case_name" = broken ]; then
  # Cut the boss's session off once part of the big file has arrived.
  e2e_cut_session "$boss/tmpin" "$boss" || fail "the boss never started a session"
fi
wait "$ruvane_pid"
rc=$?
out=$(tr -d '\r' < "$work/out.txt")
e2e_stop_boss

echo "---- ruvane output"
cat "$work/out.txt"
echo "---- ruvane error output"
cat "$work/err.txt"
echo "----"

[ "$rc" -eq 0 ] || fail "ruvane exit code $rc"
grep -qF "$E2E_PASSWORD" "$work/out.txt" "$work/err.txt" && fail "the session password was printed"
# The copy of the password in binkd's configuration went with the call.
[ -z "$(find "$p" -name 'bt-binkd.cfg*')" ] || fail "binkd's configuration outlived the call"

# The verdict after the last attempt: the mail went out, but for the boss that
# is never reached.
verdict="Ergebnis ............... Post verschickt."
[ "$case_name" = down ] && verdict="Ergebnis ............... Post nicht verschickt (3 Versuche erfolglos)."
[ "$(count_lines "$out" "$verdict")" = 1 ] || fail "the verdict is not: $verdict"

case "$case_name" in
  good|os2)
    [ "$(count_lines "$out" "BinkleyTerm beendet (Fehlercode = 0/0).")" = 1 ] || fail "not exactly one good mailer run"
    [ "$(count_lines "$out" "BinkleyTerm beendet")" = 1 ] || fail "more than one attempt"
    grep -qF "Warte " <<< "$out" && fail "a countdown ran after a good call"
    # Every outgoing file arrived unchanged and left the point.
    for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT; do
      expect_same "$keep/$f" "$boss/in/$f"
    done
    expect_names "$p/out"
    # The request reached the boss, with its password; the other server's stays.
    grep -qx 'FILES ' "$boss/answered.txt" 2>/dev/null || fail "the boss got no request for FILES"
    grep -qx 'BIGFILE.ZIP !secret' "$boss/answered.txt" 2>/dev/null || fail "the boss got no request for BIGFILE.ZIP"
    [ "$(cat "$p/xp/REQUEST.DAT")" = "$(e2e_crlf 2:999/1 OTHER.ZIP '')" ] || fail "REQUEST.DAT does not hold just the other server's request"
    # Mail stays in the inbound, in capitals as Crosspoint wants it; every
    # other file went to the file directory.
    pkt=0000ABCD.PKT mo=ABCD1234.MO0
    expect_names "$p/in" "$pkt" "$mo"
    expect_same "$keep/0000abcd.pkt" "$p/in/$pkt"
    expect_same "$keep/abcd1234.mo0" "$p/in/$mo"
    expect_names "$p/files" README.TXT FILES BIGFILE.ZIP
    expect_same "$keep/README.TXT" "$p/files/README.TXT"
    [ "$(cat "$p/files/BIGFILE.ZIP" 2>/dev/null)" = "answer to BIGFILE.ZIP" ] || fail "BIGFILE.ZIP is not the answer"
    grep -qF "Verschiebe README.TXT... Ok." <<< "$out" || fail "no move line for README.TXT"
    if [ "$case_name" = good ]; then
      err=$(cat "$work/err.txt")
      grep -qF "ZYZ Peter Mueller" "$boss/binkd.log" || fail "the boss did not get the sysop name in ASCII"
      # The summary: what went out, what came in, the request left unanswered.
      for f in ATTACH.TXT 0000FFFF.PKT 12340001.SU0; do
        grep -qE "^bt-binkd: sent +$f +[0-9]+ bytes$" <<< "$err" || fail "the summary lacks the sent $f"
      done
      for f in 0000abcd.pkt abcd1234.mo0 README.TXT FILES BIGFILE.ZIP; do
        grep -qE "^bt-binkd: received +$f +[0-9]+ bytes$" <<< "$err" || fail "the summary lacks the received $f"
      done
      grep -qx "bt-binkd: no answer MISSING.ZIP" <<< "$err" || fail "the summary does not name the unanswered request"
      [ "$(grep -c "no answer" <<< "$err")" = 1 ] || fail "the summary calls an answered request unanswered"
      grep -qE "^bt-binkd: total +3 sent, 5 received, [0-9,]+ bytes in [0-9.]+ s" <<< "$err" || fail "no total line"
      grep -qF secret "$work/err.txt" "$work/out.txt" && fail "the request password was printed"
      # Without a terminal no progress line is drawn.
      grep -q $'\r' "$work/err.txt" && fail "carriage returns without a terminal"
      grep -q "receiving " "$work/err.txt" && fail "progress lines without a terminal"
      expect_gone "$p/files/MISSING.ZIP"
    fi
    # The boss's hold for the point is empty now.
    expect_names "$boss/out/00f00005.pnt"
    # No partial file ever lay in the inbound: binkd kept them apart.
    grep -E '\.(dt|hr)' <<< "$(names "$p/in")" && fail "partial files in the inbound"
    ;;
  domains)
    [ "$(count_lines "$out" "BinkleyTerm beendet (Fehlercode = 0/0).")" = 1 ] || fail "not exactly one good mailer run"
    [ "$(count_lines "$out" "BinkleyTerm beendet")" = 1 ] || fail "more than one attempt"
    grep -qF "Netzanruf bei .......... 2:240/5@fidonet" <<< "$out" || fail "the server address is not shown as typed"
    grep -qF "Addresse(n) ............ 2:240/5.1@fidonet 2:240/5.2@othernet 3:33/3.3" <<< "$out" ||
      fail "the point's addresses are not in 5D form"
    grep -qF "incoming session with ::1" "$boss/binkd.log" || fail "the boss was not called on ::1"
    # Each address with its own domain; one in another zone as fidonet's.
    for a in "2:240/5.1@fidonet" "2:240/5.2@othernet" "3:33/3.3@fidonet"; do
      grep -qF "addr: $a" "$boss/binkd.log" || fail "the boss did not see the address $a"
    done
    for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT; do
      expect_same "$keep/$f" "$boss/in/$f"
    done
    expect_names "$p/out"
    grep -qx 'BIGFILE.ZIP !secret' "$boss/answered.txt" 2>/dev/null || fail "the boss got no request for BIGFILE.ZIP"
    [ "$(cat "$p/files/BIGFILE.ZIP" 2>/dev/null)" = "answer to BIGFILE.ZIP" ] || fail "BIGFILE.ZIP is not the answer"
    # The boss's mail in small letters is found in capitals.
    expect_names "$p/in" 0000ABCD.PKT ABCD1234.MO0 ABCD1234.TU1 ABCD5678.WE2 DB46777B.PKT
    expect_same "$keep/abcd1234.tu1" "$p/in/ABCD1234.TU1"
    expect_same "$keep/Abcd5678.We2" "$p/in/ABCD5678.WE2"
    expect_same "$keep/db46777b.pkt" "$p/in/DB46777B.PKT"
    expect_names "$p/files" README.TXT FILES BIGFILE.ZIP TRAILER.MOV SETUP.PKG theme.thm PHOTO.WEBP GAME.SAV SONG.MOD
    expect_names "$boss/out/00f00005.pnt"
    ;;
  broken)
    # The first session breaks; the flow file (or the one binkd leaves after a
    # broken session) makes ruvane call again, and the second call finishes.
    [ "$(count_lines "$out" "BinkleyTerm beendet (Fehlercode = 0/2).")" = 1 ] || fail "the first session did not fail"
    [ "$(count_lines "$out" "BinkleyTerm beendet (Fehlercode = 0/0).")" = 1 ] || fail "no good second session"
    [ "$(count_lines "$out" "BinkleyTerm beendet")" = 2 ] || fail "not exactly two attempts"
    for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT BIGFILE.DAT; do
      expect_same "$keep/$f" "$boss/in/$f"
    done
    # The second call took the file up where the first left it, and says so.
    grep -qE "^bt-binkd: sent +BIGFILE\.DAT +200000 bytes, [0-9]+ of them now \(resumed at [0-9]+\)$" "$work/err.txt" ||
      fail "the resumed file is not counted from its offset"
    expect_names "$p/out"
    ;;
  names)
    [ "$(count_lines "$out" "BinkleyTerm beendet (Fehlercode = 0/0).")" = 1 ] || fail "not exactly one good mailer run"
    [ "$(count_lines "$out" "BinkleyTerm beendet")" = 1 ] || fail "more than one attempt"
    # bt-binkd read the configuration in the program directory, and the user's
    # settings beside it.
    expect_there "$home/RUVANE.TMP"
    expect_names "$p/in" 0000ABCD.PKT ABCD1234.MO0
    # Every outgoing file arrived under its own name and left the point.
    for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT $'M\xc3\xbcller.zip' $'raw\x81.zip' $'\xe2\x82\xacuro.txt' \
             $'Gr\xc3\xbc\xc3\x9fe\xe2\x82\xac.txt'; do
      expect_same "$keep/$f" "$boss/in/$f"
    done
    expect_names "$p/out"
    grep -F "No such file" "$work/err.txt" && fail "binkd missed a file"
    grep -qE "^bt-binkd: total +7 sent, 5 received" "$work/err.txt" || fail "not 7 files sent"
    expect_names "$p/files" README.TXT FILES BIGFILE.ZIP
    ;;
  down)
    n=$(count_lines "$out" "BinkleyTerm beendet (Fehlercode = 0/11).")
    [ "$n" = 3 ] || fail "expected 3 attempts ending with bt-binkd's code 11 (connection refused), saw $n"
    [ "$(count_lines "$out" "BinkleyTerm beendet")" = 3 ] || fail "not exactly 3 attempts"
    expect_there "$p/out/00F00005.CLO"
    expect_there "$p/out/00F00005.REQ"
    for f in 0000FFFF.PKT 12340001.SU0 ATTACH.TXT; do
      expect_same "$keep/$f" "$p/out/$f"
    done
    expect_names "$p/in"
    expect_names "$p/files"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac

case "$case_name" in
  good|os2|names|domains|broken|down)
    # Crosspoint's import: every file the boss sent is taken in as mail or
    # lies in the file directory; every piece of mail is taken in, and the
    # point's crashmail tosses each message once.
    taken="$work/taken"
    subjects=()
    for f in "${mail_files[@]}"; do subjects+=("mail $f"); done
    e2e_import_and_toss "$p/in" "$taken" "$work/tosser" "${subjects[@]}" || fail "Crosspoint's import and crashmail"
    [ -z "$(find "$p/in" -maxdepth 1 -type f)" ] || fail "the import left plain files in the inbound"
    # The boss that is never reached sends nothing.
    [ "$case_name" = down ] && from_boss="$work/nothing"
    for f in "$from_boss"/*; do
      [ -e "$f" ] || continue
      name=${f##*/}
      found=
      for g in "$taken"/* "$p/files"/*; do
        [ -f "$g" ] && cmp -s "$f" "$g" && { found=$g; break; }
      done
      if [ -z "$found" ]; then
        fail "Crosspoint's import loses $name"
      else
        case "$(printf '%s' "$name" | tr 'a-z' 'A-Z')" in
          *.PKT|*.MO[0-9]|*.TU[0-9]|*.WE[0-9]|*.TH[0-9]|*.FR[0-9]|*.SA[0-9]|*.SU[0-9])
            [ "${found%/*}" = "$taken" ] || fail "Crosspoint does not take in the mail $name" ;;
        esac
      fi
    done
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "---- boss log"; cat "$boss/binkd.log" 2>/dev/null
  echo "---- point log"; cat "$p"/bt/BINKLEY.LOG "$p"/temp/BINKLEY.LOG 2>/dev/null
  exit 1
fi
echo "PASS: $case_name"
exit 0
