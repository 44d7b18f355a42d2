# shellcheck shell=bash
# Shared by the end-to-end tests and the demo: a boss node 2:240/5 as a binkd
# server on loopback, and a point 2:240/5.1 with a Crosspoint directory, a
# BinkleyTerm directory holding bt-binkd as BT32.EXE, and mail to send.
#
# Source it from bash. Functions:
#   e2e_make_boss DIR PORT          the boss's directories, mail on hold, binkd.cfg
#   e2e_start_boss DIR              starts it (BOSS_PID), waits until it listens;
#                                   E2E_BOSS_ARGS are further binkd options
#   e2e_stop_boss                   stops the boss that e2e_start_boss started
#   e2e_cut_session PARTS DIR       once a part file above 10 kB lies in PARTS,
#                                   kills the boss DIR's session process; fails
#                                   when the boss never started one
#   e2e_make_point ROOT FORM PORT BT_BINARY
#                                   the point below ROOT/point; FORM is "linux"
#                                   (Linux paths) or "os2" (D:\POINT\..., with ROOT
#                                   as drive D and the disk's names in lower case);
#                                   BT32.EXE is a copy of BT_BINARY, or a symbolic
#                                   link to it when E2E_BT_LINK is set
#   e2e_free_port                   prints a loopback port that nobody listens on
#   e2e_adapter_point BT_BINARY     for bt-binkd alone with a mailer configuration
#                                   written by hand: a boss below $work/boss on a
#                                   free port (not started) and a point below
#                                   $work/point; sets port, boss, p, tmp (its
#                                   RUVANE.TMP) and log (its BINKLEY.LOG)
#   e2e_write_tmp PHONE PASSWORD [LINE...]
#                                   $tmp for the point $p: its address, the boss,
#                                   its folders, sysop, system and log, then LINE...
#   e2e_bt [VAR=VALUE...]           execs the point's bt-binkd with $tmp as ruvane
#                                   starts it (LC_ALL=C and PATH alone, then
#                                   VAR=VALUE..., 60 s at most, input /dev/null),
#                                   behind the words of the array E2E_BT_WRAP when
#                                   set (unshare -n); replaces the shell, so run
#                                   it as (e2e_bt ...) or e2e_bt ... &
#   e2e_show_logs                   the boss's and the point's log, after a failure
#   e2e_crosspoint_import IN DIR [TOSSER]
#                                   Crosspoint's import after a netcall, as a
#                                   model: mail is copied from IN to DIR, then
#                                   every plain file left in IN is deleted; with
#                                   TOSSER (e2e_tosser_point's settings) the mail
#                                   is tossed by crashmail too
#   e2e_tosser_boss DIR             crashmail as the boss's tosser in DIR, for
#                                   the boss made by e2e_make_boss in its parent:
#                                   prints its settings file
#   e2e_tosser_point DIR            crashmail as the point's tosser in DIR:
#                                   prints its settings file
#   e2e_boss_messages SETTINGS FIRST COUNT
#                                   COUNT echomail messages to the point, tossed
#                                   by the boss's crashmail, which packs them into
#                                   a bundle on hold for the point
#   e2e_real_mail FILE SUBJECT      FILE becomes real mail from the boss to the
#                                   point: one echomail message with SUBJECT, in
#                                   a packet (a .pkt name) or a zip bundle
#   e2e_import_and_toss IN TAKEN DIR SUBJECT...
#                                   Crosspoint's import of IN into TAKEN, and a
#                                   crashmail of the point in DIR over it: fails,
#                                   saying why, unless it tossed exactly the
#                                   messages SUBJECT... once each and found
#                                   neither a dupe nor a file it cannot read
#   e2e_tossed_subjects DIR         the subjects of the messages in the area
#                                   DIR, one a line
#
# E2E_BOSS_LISTEN is the boss's listening address (default 127.0.0.1; "*" in
# a network namespace of the test's own, where binkd cannot name [::1]).

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_PASSWORD=geheim
BOSS_PID=

e2e_binkd() {
  if command -v binkd >/dev/null 2>&1; then command -v binkd; return 0; fi
  local d
  for d in /usr/sbin /usr/local/sbin /sbin; do
    if [ -x "$d/binkd" ]; then echo "$d/binkd"; return 0; fi
  done
  return 1
}

e2e_listening() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

e2e_free_port() {
  local p lo=32768
  read -r lo _ < /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$lo" -gt 21000 ] 2>/dev/null || lo=32768
  for _ in $(seq 1 50); do
    # Below the kernel's range for outgoing connections, so that no connection of
    # another test can hold the port when the boss binds it.
    p=$(( 20000 + (RANDOM * 32768 + RANDOM) % (lo - 20000) ))
    if ! e2e_listening "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

# Crosspoint's import, as tests/e2e/crosspoint-import.sh models it.
e2e_crosspoint_import() {
  bash "$E2E_LIB_DIR/crosspoint-import.sh" "$@"
}

# crashmail's settings for a tosser in DIR with the address AKA, exchanging
# echomail of the area RUVANE.TEST with NODE (bundles packed with zip), its
# outbound OUT; the dupe check on, dupes into the area BAD. Further lines
# (NODE flags) come from NODEFLAGS.
e2e_tosser_settings() {  # dir aka node out sysop nodeflags
  local d=$1
  mkdir -p "$d/in" "$d/tmp" "$d/pkt" "$d/bundles" "$d/area" "$d/bad" "$d/netmail" "$d/write" "$4"
  cat > "$d/crashmail.prefs" <<EOF2
SYSOP "$5"
LOGFILE "$d/crashmail.log"
LOGLEVEL 3
DUPEFILE "$d/dupes" 100000
DUPEMODE BAD
INBOUND "$d/in"
OUTBOUND "$4"
TEMPDIR "$d/tmp"
CREATEPKTDIR "$d/pkt"
PACKETDIR "$d/bundles"
STATSFILE "$d/stats"
DEFAULTZONE 2
WEEKDAYNAMING
PACKER "ZIP" "/usr/bin/zip -jq %a %f" "/usr/bin/unzip -joq %a" "PK"
AKA $2
DOMAIN "fidonet"
NODE $3 "ZIP" "" $6
NETMAIL "NETMAIL" $2 MSG "$d/netmail"
AREA "BAD" $2 MSG "$d/bad"
AREA "RUVANE.TEST" $2 MSG "$d/area"
EXPORT $3
EOF2
  echo "$d/crashmail.prefs"
}

e2e_tosser_boss() {
  # The boss's mail for the point waits on hold in binkd's outbound.
  e2e_tosser_settings "$1" 2:240/5.0 2:240/5.1 "$(dirname "$1")/out" "Bernd Boss" "PACKNETMAIL HOLD"
}

e2e_tosser_point() {
  e2e_tosser_settings "$1" 2:240/5.1 2:240/5.0 "$1/out" "Peter Punkt" ""
}

e2e_boss_messages() {  # settings first count
  local d i w
  d=$(dirname "$1")
  for i in $(seq "$2" $(($2 + $3 - 1))); do
    w=$(mktemp -d "$d/write/m.XXXXXX")
    # crashwrite's own MSGID counts seconds: messages of one second would be
    # dupes. So each brings a MSGID of its own.
    printf '\001MSGID: 2:240/5 %08x\nMessage %s from the boss to the point.\n' "$i" "$i" > "$w/text"
    crashwrite DIR "$w" FROMNAME "Bernd Boss" FROMADDR 2:240/5 SUBJECT "message $i" AREA RUVANE.TEST \
      TEXT "$w/text" ORIGIN "the boss of the loopback" NOMSGID > /dev/null || return 1
    # crashwrite names its packet after the second: one name per message.
    mv "$w"/*.pkt "$d/write/$(printf '%08x' "$i").pkt" || return 1
    rm -rf "$w"
  done
  crashmail SETTINGS "$1" TOSSDIR "$d/write" NOSECURITY > "$d/toss.out" 2>&1 || { cat "$d/toss.out" >&2; return 1; }
}

e2e_real_mail() {  # file subject
  local w
  w=$(mktemp -d "${TMPDIR:-/tmp}/ruvane-mail.XXXXXX") || return 1
  printf '\001MSGID: 2:240/5 %08x\nThe point gets "%s".\n' "$(printf '%s' "$2" | cksum | cut -d' ' -f1)" "$2" > "$w/text"
  crashwrite DIR "$w" FROMNAME "Bernd Boss" FROMADDR 2:240/5 PKTTOADDR 2:240/5.1 SUBJECT "$2" \
    AREA RUVANE.TEST TEXT "$w/text" ORIGIN "the boss of the loopback" NOMSGID > /dev/null || { rm -rf "$w"; return 1; }
  rm -f "$1"
  case "$1" in
    *.pkt|*.PKT) mv "$w"/*.pkt "$1" ;;
    *) zip -jq "$1" "$w"/*.pkt ;;
  esac
  local rc=$?
  rm -rf "$w"
  return $rc
}

e2e_import_and_toss() {  # in taken tosser-dir subject...
  local in=$1 taken=$2 cm want got bad
  cm=$(e2e_tosser_point "$3")
  shift 3
  if ! e2e_crosspoint_import "$in" "$taken" "$cm" > "$taken.toss" 2>&1; then
    echo "the point's crashmail failed:"; cat "$taken.toss"; return 1
  fi
  want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
  got=$(e2e_tossed_subjects "${cm%/*}/area" | LC_ALL=C sort)
  bad=$(e2e_tossed_subjects "${cm%/*}/bad" | LC_ALL=C sort)
  if [ "$want" = "$got" ] && [ -z "$bad" ] && ! grep -q "to \.bad" "$taken.toss"; then
    echo "the point's crashmail tossed [$(echo $got)] once each"
    return 0
  fi
  echo "the point's crashmail tossed [$(echo $got)], expected [$(echo $want)]; dupes [$(echo $bad)]"
  cat "$taken.toss"
  return 1
}

e2e_tossed_subjects() {
  python3 - "$1" <<'EOF2'
import pathlib, sys
# A *.msg file begins with from (36 bytes), to (36) and subject (72), each
# ended by a NUL.
for f in sorted(pathlib.Path(sys.argv[1]).glob("*.msg")):
    print(f.read_bytes()[72:144].split(b"\0")[0].decode("latin-1"))
EOF2
}

# CR LF lines from the arguments.
e2e_crlf() {
  local l
  for l in "$@"; do printf '%s\r\n' "$l"; done
}

e2e_adapter_point() {  # bt_binary
  port=$(e2e_free_port) || { echo "no free port"; exit 1; }
  boss="$work/boss"
  e2e_make_boss "$boss" "$port"
  e2e_make_point "$work" linux "$port" "$1"
  p="$work/point"
  tmp="$p/home/RUVANE.TMP"
  log="$p/temp/BINKLEY.LOG"
}

e2e_write_tmp() {  # phone password line...
  local phone=$1 password=$2
  shift 2
  e2e_crlf "Address 2:240/5.1" "BossPhone $phone" "BossPwd $password" "NetFile $p/in" "Hold $p/out" \
    "Sysop Peter Punkt" "System Ruvane v0.93" "Flags $p/temp" "StatusLog $log" "$@" > "$tmp"
}

e2e_bt() {  # var=value...
  cd "$p/bt" || exit 1
  exec ${E2E_BT_WRAP[@]+"${E2E_BT_WRAP[@]}"} env -i LC_ALL=C "PATH=$PATH" "$@" timeout -k 5 60 ./BT32.EXE mail config \
    "$tmp" < /dev/null
}

e2e_show_logs() {
  echo "---- boss log"; cat "$boss/binkd.log"
  echo "---- point log"; cat "$log"
}

e2e_make_boss() {
  local dir=$1 port=$2
  mkdir -p "$dir/out/00f00005.pnt" "$dir/in" "$dir/tmpin"
  local hold="$dir/out/00f00005.pnt"
  # Mail for the point: a packet, a bundle, and a file that is no mail.
  printf 'PKT\000\001\002\r\n\032mail for the point\n' > "$hold/0000abcd.pkt"
  printf 'BUNDLE\000\377\376 monday bundle\n' > "$hold/abcd1234.mo0"
  printf 'A file that is no mail.\r\n' > "$hold/README.TXT"
  printf '^%s\n' "$hold/0000abcd.pkt" "$hold/abcd1234.mo0" "$hold/README.TXT" > "$hold/00000001.hlo"
  cat > "$dir/binkd.cfg" <<EOF
sysname "Boss of the loopback"
sysop "Bernd Boss"
location "127.0.0.1"
nodeinfo 115200,TCP,BINKP
domain fidonet $dir/out 2
address 2:240/5@fidonet
inbound $dir/in
inbound-nonsecure $dir/in
temp-inbound $dir/tmpin
listen ${E2E_BOSS_LISTEN:-127.0.0.1}:$port
log $dir/binkd.log
loglevel 4
pid-file $dir/binkd.pid
node 2:240/5.1@fidonet ${E2E_BOSS_NODE_FLAGS:-}${E2E_BOSS_NODE_FLAGS:+ }- $E2E_PASSWORD
exec "$E2E_LIB_DIR/answer-request.sh *S" *.req
EOF
  echo "$port" > "$dir/port"
}

e2e_start_boss() {
  local dir=$1 binkd
  binkd=$(e2e_binkd) || { echo "binkd is not installed (scripts/install-deps.sh installs it)" >&2; return 1; }
  # shellcheck disable=SC2086
  "$binkd" ${E2E_BOSS_ARGS:-} -s "$dir/binkd.cfg" > "$dir/binkd.out" 2>&1 < /dev/null &
  BOSS_PID=$!
  # Ready when binkd logs that it listens (a probe connection would leave a
  # failed session in the boss's log).
  for _ in $(seq 1 100); do
    if grep -qF "listen on ${E2E_BOSS_LISTEN:-127.0.0.1}:$(cat "$dir/port")" "$dir/binkd.log" 2>/dev/null; then return 0; fi
    if ! kill -0 "$BOSS_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the boss binkd does not listen; its output:" >&2
  cat "$dir/binkd.out" >&2
  e2e_stop_boss
  return 1
}

e2e_stop_boss() {
  [ -n "$BOSS_PID" ] || return 0
  kill "$BOSS_PID" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$BOSS_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$BOSS_PID" 2>/dev/null || true
  wait "$BOSS_PID" 2>/dev/null || true
  BOSS_PID=
  return 0
}

e2e_cut_session() {
  local parts=$1 dir=$2 session
  for _ in $(seq 1 300); do
    [ -n "$(find "$parts" -name '*.dt' -size +10k 2>/dev/null)" ] && break
    sleep 0.1
  done
  session=$(sed -n 's/.*\[\([0-9]*\)\] incoming session with.*/\1/p' "$dir/binkd.log" | tail -1)
  [ -n "$session" ] || return 1
  kill -TERM "$session"
  return 0
}

e2e_make_point() {
  local root=$1 form=$2 port=$3 bt=$4
  local p="$root/point"
  mkdir -p "$p/xp" "$p/bt" "$p/home" "$p/in" "$p/out" "$p/files" "$p/temp"
  local in out files temp
  if [ "$form" = os2 ]; then
    in='D:\POINT\IN\' out='D:\POINT\OUT' files='D:\POINT\FILES' temp='D:\POINT\TEMP'
  else
    in="$p/in" out="$p/out" files="$p/files" temp=""
  fi
  : > "$p/xp/XP.EXE"
  if [ -n "${E2E_BT_LINK:-}" ]; then
    ln -s "$bt" "$p/bt/BT32.EXE"
  else
    cp "$bt" "$p/bt/BT32.EXE"
    chmod 755 "$p/bt/BT32.EXE"
  fi
  e2e_crlf "; box settings of the boss 2:240/5" \
    "BOXNAME=2:240/5" "POINTNAME=1" "TELEFON=127.0.0.1:$port" "PASSWORT=$E2E_PASSWORD" \
    "SYSOPINFILE=$in" "SYSOPOUTFILE=$out" "REDIALMAX=${E2E_REDIALMAX:-3}" \
    "REDIALWAIT=${E2E_REDIALWAIT:-0}" "USERNAME=Peter Punkt" "PORT=1" "BAUD=38400" \
    > "$p/xp/02400005.BFG"
  {
    e2e_crlf "FILEDIR=$files" "COM1-INIT=ATZ"
    if [ -n "$temp" ]; then e2e_crlf "TEMPDIR=$temp"; fi
  } > "$p/xp/XPOINT.CFG"
  e2e_crlf "2:240/5" "FILES BIGFILE.ZIP/secret" "" "2:999/1" "OTHER.ZIP" "" > "$p/xp/REQUEST.DAT"
  # Outgoing mail as Crosspoint leaves it for the boss.
  printf 'PKT\000out\r\n\032\377packet to the boss\n' > "$p/out/0000FFFF.PKT"
  printf 'ARC\000\001 sunday bundle\n' > "$p/out/12340001.SU0"
  printf 'an attached file\n' > "$p/out/ATTACH.TXT"
}

# A work folder for one test script ($work), removed at its end when no check
# failed (kept for inspection otherwise, or when E2E_KEEP is set), the boss
# stopped; `fail` names a failed check and counts it in $failures. A script
# with more to end defines e2e_cleanup_extra, which runs first.
e2e_begin() {  # name
  work=$(mktemp -d "${TMPDIR:-/tmp}/ruvane-$1.XXXXXX")
  failures=0
  trap e2e_cleanup EXIT
  trap 'exit 2' INT TERM
}
e2e_cleanup() {
  if declare -F e2e_cleanup_extra > /dev/null; then e2e_cleanup_extra; fi
  e2e_stop_boss
  if [ "$failures" -eq 0 ] && [ -z "${E2E_KEEP:-}" ]; then rm -rf "$work"; else echo "kept for inspection: $work"; fi
}
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
