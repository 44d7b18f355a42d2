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
#   e2e_crosspoint_import IN DIR    Crosspoint's import after a netcall, as a
#                                   model: mail moves from IN to DIR, then every
#                                   plain file left in IN is deleted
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

# Crosspoint 3.x takes in packets (.PKT) and bundles (a weekday and a digit,
# any third character with E2E_EXTFIDO set), comparing case-sensitively, and
# then deletes every plain file left in the inbound. Nothing looks inside.
e2e_crosspoint_import() {
  local in=$1 taken=$2 f name third='[0-9]'
  [ -n "${E2E_EXTFIDO:-}" ] && third='?'
  mkdir -p "$taken"
  for f in "$in"/* "$in"/.[!.]*; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    name=${f##*/}
    # shellcheck disable=SC2254
    case "$name" in
      *.PKT|*.MO$third|*.TU$third|*.WE$third|*.TH$third|*.FR$third|*.SA$third|*.SU$third) cp -p "$f" "$taken/$name" ;;
    esac
  done
  for f in "$in"/* "$in"/.[!.]*; do
    [ -f "$f" ] && [ ! -L "$f" ] && rm -f "$f"
  done
  return 0
}

# CR LF lines from the arguments.
e2e_crlf() {
  local l
  for l in "$@"; do printf '%s\r\n' "$l"; done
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
