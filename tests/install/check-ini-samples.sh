#!/usr/bin/env bash
# Every RUVANE.INI sample that the README and bt-binkd's manual page give must
# work: each is put in place as RUVANE.INI, and bt-binkd --check (which makes
# its binkd configuration, including it, as for a call and has binkd -d read
# it) must find binkd accepting the whole.
#
# The README's samples are the code blocks of every section whose heading names
# RUVANE.INI; the manual page's is the example block of its RUVANE.INI entry.
#
# Usage: check-ini-samples.sh README MANPAGE BT_BINKD
set -u
readme=$1 manpage=$2 bt=$(realpath "$3")
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/../e2e/lib.sh"

# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh" samples

binkd=$(e2e_binkd) || { fail "binkd is not installed (scripts/install-deps.sh installs it)"; exit 1; }

mkdir -p "$work/samples"
# README: indented (four blanks) and fenced code blocks below a heading that
# names RUVANE.INI, up to the next heading of the same or a higher level.
awk -v dir="$work/samples" '
  function flush() { if (n > 0) { close(file); n = 0 } }
  function take(line) {
    if (n == 0) { count++; file = sprintf("%s/readme-%d.ini", dir, count) }
    print line > file; n++
  }
  /^```/ && insec { if (fenced) { fenced = 0; flush() } else { fenced = 1 } next }
  fenced { take($0); next }
  /^#+ / {
    flush()
    level = length($1)
    if (insec && level <= seclevel) insec = 0
    if (index($0, "RUVANE.INI") > 0) { insec = 1; seclevel = level }
    next
  }
  insec && /^    / { take(substr($0, 5)); next }
  insec && /^[ \t]*$/ { if (n > 0) blank++; next }
  { flush() }
' "$readme"
# Manual page: the first .nf/.fi block after ".B RUVANE.INI" at the start of an
# entry, with roff's escapes for "-" and "\" undone.
awk -v out="$work/samples/manpage.ini" '
  prev == ".TP" && $0 == ".B RUVANE.INI" { entry = 1 }
  { prev = $0 }
  entry && $0 == ".nf" { inblock = 1; next }
  inblock && $0 == ".fi" { exit }
  inblock { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print > out }
' "$manpage"

readme_count=$(find "$work/samples" -name 'readme-*.ini' | wc -l)
[ "$readme_count" -gt 0 ] || fail "$readme gives no RUVANE.INI sample (no code block below a heading that names RUVANE.INI)"
[ -s "$work/samples/manpage.ini" ] || fail "$manpage gives no RUVANE.INI example"

# A point whose mailer configuration names RUVANE.INI in its program directory;
# bt-binkd --check writes the configuration of a call and has binkd read it,
# without calling.
p="$work/point"
mkdir -p "$p/home" "$p/in" "$p/out" "$p/temp" "$p/bt"
e2e_crlf "Address 2:240/5.1" "BossPhone 127.0.0.1:24554" "BossPwd secret" "NetFile $p/in" "Hold $p/out" \
  "Sysop Peter Punkt" "System Ruvane" "Init ATZ|" "Port 1" "Baud 38400" "Flags $p/temp" \
  "StatusLog $p/temp/BINKLEY.LOG" "Prefix " "PollTries 0003" "Include $p/home/RUVANE.INI" > "$p/home/RUVANE.TMP"

# check NAME FILE: 0 when binkd accepts bt-binkd's configuration with FILE as
# RUVANE.INI, 1 when it refuses it, 2 when the check found another fault.
check() {
  local name=$1 sample=$2 rc=0
  cp "$sample" "$p/home/RUVANE.INI"
  chmod 644 "$p/home/RUVANE.INI"
  (cd "$p/bt" && env -i LC_ALL=C "PATH=$PATH" "RUVANE_BINKD=$binkd" timeout -k 5 60 "$bt" \
    --check mail config "$p/home/RUVANE.TMP" < /dev/null > "$work/$name.bt" 2>&1) || rc=$?
  if ! grep -qxF "ok: the settings file (Include) $p/home/RUVANE.INI, included" "$work/$name.bt"; then
    fail "$name: bt-binkd's configuration would not include RUVANE.INI"
    cat "$work/$name.bt"
    return 2
  fi
  grep -q '^not ok: binkd refuses' "$work/$name.bt" && return 1
  if [ "$rc" != 0 ]; then
    fail "$name: bt-binkd --check found another fault"
    cat "$work/$name.bt"
    return 2
  fi
  return 0
}

# The check must be able to fail: binkd refuses a limit-rate without a file mask.
printf 'limit-rate 64k\n' > "$work/broken.ini"
check broken "$work/broken.ini"
[ $? = 1 ] || fail "the check did not see binkd refuse a broken RUVANE.INI (limit-rate without a file mask)"

for sample in "$work"/samples/*.ini; do
  name=$(basename "$sample" .ini)
  if grep -qE '^[[:space:]]*(try|hold)([[:space:]]|$)' "$sample"; then
    fail "$name sets try or hold, which make binkd skip the calls after a failed one"
  fi
  check "$name" "$sample"
  case $? in
    0) echo "ok: $name ($(grep -cvE '^[[:space:]]*(#|$)' "$sample") settings)" ;;
    1)
      fail "$name: binkd refuses it:"
      sed 's/^/    /' "$sample"
      sed -n 's/^not ok: binkd refuses [^:]*: /  binkd: /p' "$work/$name.bt" ;;
  esac
done

finish "RUVANE.INI samples"
