#!/usr/bin/env bash
# The program as a user gets it from `cmake --install`: installed into a
# temporary prefix, the files are in place, the installed ruvane answers
# --version and --help, and run by a user whose HOME is a fresh folder it keeps
# RUVANE.TMP in that user's $HOME/.config/ruvane, never beside itself.
#
# Usage: check-install.sh BUILD_DIR SOURCE_DIR VERSION
set -u
build=$1 src=$2 version=$3

# shellcheck source=tests/install/common.sh
. "$(dirname "$0")/common.sh" install
mode() { stat -c %a "$1" 2>/dev/null; }

prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" > "$work/install.out" 2>&1; then
  cat "$work/install.out"
  fail "cmake --install failed"
  exit 1
fi

for f in bin/ruvane bin/bt-binkd share/man/man1/ruvane.1.gz share/man/man1/bt-binkd.1.gz \
         share/doc/ruvane/README.md share/doc/ruvane/platform.md share/doc/ruvane/copyright \
         share/doc/ruvane/examples/set-up-point.sh \
         share/systemd/user/ruvane-poll@.service share/systemd/user/ruvane-poll@.timer; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done
for f in bin/ruvane bin/bt-binkd; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
# The manual pages, compressed as Debian wants them (gzip -9n: no name, no
# time), carry the version of the build and the date of its release, filled in.
page_text() { zcat "$1.gz"; }
for page in ruvane bt-binkd; do
  th=$(page_text "$prefix/share/man/man1/$page.1" | head -1)
  grep -qE "^\.TH [A-Z-]+ 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" \"Ruvane $version\" " <<< "$th" ||
    fail "$page.1 does not name a date and version $version: $th"
  page_text "$prefix/share/man/man1/$page.1" | grep -q '@[A-Z_]*@' && fail "$page.1 holds an unfilled @VARIABLE@"
  header=$(od -An -tx1 -N10 "$prefix/share/man/man1/$page.1.gz" | tr -d ' \n')
  # Bytes 4-7 the time (0: none), byte 8 the compression (02: the most), no name flag (08) in byte 3.
  [ "${header:6:2}${header:8:8}${header:16:2}" = "000000000002" ] ||
    fail "$page.1.gz is not compressed with gzip -9n: header $header"
done
# The examples name the folders of this install: the prefix given to
# cmake --install, and the build's own prefix when none is given (installed
# under DESTDIR, which the pages must not name).
expect_paths() {  # man-folder bin-folder doc-folder
  local page line
  for page in ruvane bt-binkd; do
    line=$(page_text "$1/$page.1" | grep -F 'ln \-s ')
    [ "$line" = "ln \-s ${2//-/\\-}/bt\-binkd ~/fido/bt/BT32.EXE" ] ||
      fail "$page.1 links to the wrong bt-binkd: $line (installed in $2)"
    page_text "$1/$page.1" | grep -q '@RUVANE_[A-Z]*@' && fail "$page.1 holds an unfilled @RUVANE_...@"
  done
  line=$(page_text "$1/ruvane.1" | grep -F 'README.md')
  [ "$line" = ".I ${3//-/\\-}/README.md" ] || fail "ruvane.1 names the README as $line"
  if command -v man > /dev/null 2>&1; then
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1/ruvane.1.gz" 2> /dev/null | grep -qF "ln -s $2/bt-binkd ~/fido/bt/BT32.EXE" ||
      fail "man ruvane does not show the command ln -s $2/bt-binkd ~/fido/bt/BT32.EXE"
  fi
}
expect_paths "$prefix/share/man/man1" "$prefix/bin" "$prefix/share/doc/ruvane"
default=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if ! DESTDIR="$work/dest" cmake --install "$build" > "$work/install-default.out" 2>&1; then
  cat "$work/install-default.out"
  fail "cmake --install with DESTDIR failed"
else
  expect_paths "$work/dest$default/share/man/man1" "$default/bin" "$default/share/doc/ruvane"
fi
if command -v man > /dev/null 2>&1; then
  for page in ruvane bt-binkd; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "$page.1 gives warnings: $warnings"
  done
fi
if command -v mandoc > /dev/null 2>&1; then
  for page in ruvane bt-binkd; do
    lint=$(mandoc -Tlint -W warning "$prefix/share/man/man1/$page.1.gz" 2>&1) || fail "mandoc -Tlint $page.1: $lint"
  done
else
  fail "mandoc is missing (scripts/install-deps.sh --tests installs it)"
fi

# The systemd user units for unattended polls: in place, naming the installed
# ruvane, and accepted by systemd-analyze verify for a boss (2:240/5, whose
# escaped form 2:240-5 systemd-analyze cannot take as a file name: its colon
# is written as \x3a, which names the same boss).
units="$prefix/share/systemd/user"
for u in ruvane-poll@.service ruvane-poll@.timer; do
  [ -f "$units/$u" ] || fail "$u was not installed"
done
grep -qxF "ExecStart=$prefix/bin/ruvane --unattended -- %I \$RUVANE_POLL_DIRS" "$units/ruvane-poll@.service" ||
  fail "ruvane-poll@.service starts: $(grep ExecStart "$units/ruvane-poll@.service")"
grep -qxF 'StandardInput=null' "$units/ruvane-poll@.service" || fail "ruvane-poll@.service reads keys from somewhere"
# The files of a poll (RUVANE.TMP with the password, the logs) are the user's
# alone, and nothing the poll starts gains privileges.
for line in UMask=0077 NoNewPrivileges=yes; do
  grep -qxF "$line" "$units/ruvane-poll@.service" || fail "ruvane-poll@.service lacks $line"
done
verify_poll_units "$units" "$prefix/share/man" ""

ruvane="$prefix/bin/ruvane"
# Runs the installed ruvane with a clean environment: run NAME [VAR=value...] -- ARGS...
run() {
  local name=$1
  shift
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  (cd "$work" && env -i LC_ALL=C "PATH=$PATH" "${envs[@]}" timeout -k 5 60 "$ruvane" "$@" \
    < /dev/null > "$work/$name.out" 2> "$work/$name.err")
  echo $? > "$work/$name.rc"
}
expect_run() {  # name rc expected-stdout
  local got
  got=$(cat "$work/$1.rc")
  [ "$got" = "$2" ] || fail "$1: exit code $got, expected $2"
  if [ "$(cat "$work/$1.out")" != "$3" ]; then
    fail "$1: unexpected output"
    echo "---- got"; cat "$work/$1.out"; echo "---- expected"; printf '%s\n' "$3"; echo "----"
  fi
}

home="$work/home"
mkdir -p "$home"
run version "HOME=$home" -- --version
expect_run version 0 "Ruvane v$version"
usage=$(printf '\n/\\/\\/\\ Ruvane v%s/\\/\\/\\ \n\nRUVANE <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\nRUVANE --check <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\nRUVANE --unattended <Server-Addresse> [<XPoint-Verz.> [<Binkley-Verz.>]]\nRUVANE --drives [<Datei>...]' "$version")
for word in --help -h '-?'; do
  run help "HOME=$home" -- "$word"
  expect_run help 0 "$usage"
  [ -s "$work/help.err" ] && fail "$word wrote to standard error: $(cat "$work/help.err")"
done

# A point whose mailer is the stand-in: one attempt, which delivers the mail.
site="$work/site"
mkdir -p "$site/xp" "$site/bt" "$site/in" "$site/out" "$site/files"
: > "$site/xp/XP.EXE"
cp "$src/tests/support/standin-mailer.sh" "$site/bt/BT32.EXE"
chmod 755 "$site/bt/BT32.EXE"
printf '%s\r\n' "BOXNAME=2:240/5" "POINTNAME=1" "TELEFON=127.0.0.1" "PASSWORT=geheim" \
  "SYSOPINFILE=$site/in" "SYSOPOUTFILE=$site/out" "REDIALMAX=1" "REDIALWAIT=0" > "$site/xp/02400005.BFG"
printf '%s\r\n' "FILEDIR=$site/files" > "$site/xp/XPOINT.CFG"
netcall() {  # name [VAR=value...]
  local name=$1
  shift
  rm -rf "$work/log"
  run "$name" "STANDIN_LOG=$work/log" STANDIN_REMOVE_FLOW=1 "$@" -- 2:240/5 "$site/xp" "$site/bt"
}
# The configuration the mailer was given: its path, and that it was this run's.
expect_config() {  # name directory
  local tmp="$2/RUVANE.TMP"
  [ "$(cat "$work/$1.rc")" = 0 ] || { fail "$1: exit code $(cat "$work/$1.rc")"; cat "$work/$1.out" "$work/$1.err"; }
  [ "$(sed -n 3p "$work/log/1.args" 2>/dev/null)" = "$tmp" ] ||
    fail "$1: the mailer was given $(sed -n 3p "$work/log/1.args" 2>/dev/null), expected $tmp"
  [ -f "$tmp" ] || fail "$1: no $tmp"
  [ "$(mode "$tmp")" = 600 ] || fail "$1: $tmp has mode $(mode "$tmp"), expected 600"
  grep -qF "Include $2/RUVANE.INI" "$tmp" 2>/dev/null || fail "$1: $tmp does not include $2/RUVANE.INI"
  grep -qF "System Ruvane v$version" "$tmp" 2>/dev/null || fail "$1: $tmp does not name version $version"
}

netcall home "HOME=$home"
expect_config home "$home/.config/ruvane"
[ "$(mode "$home/.config/ruvane")" = 700 ] || fail "the program directory has mode $(mode "$home/.config/ruvane")"
[ "$(mode "$home/.config")" = 700 ] || fail "$home/.config has mode $(mode "$home/.config")"

# XDG_CONFIG_HOME names the user's configuration folder.
netcall xdg "HOME=$home" "XDG_CONFIG_HOME=$work/xdg"
expect_config xdg "$work/xdg/ruvane"

# RUVANE_HOME still wins.
mkdir -p "$work/own"
netcall own "HOME=$home" "XDG_CONFIG_HOME=$work/xdg" "RUVANE_HOME=$work/own"
expect_config own "$work/own"

# Nothing was written beside the installed programs.
[ "$(cd "$prefix/bin" && ls -A | tr '\n' ' ')" = "bt-binkd ruvane " ] ||
  fail "$prefix/bin holds $(cd "$prefix/bin" && ls -A | tr '\n' ' ')"
[ -z "$(find "$prefix" -iname 'RUVANE.TMP' -o -iname 'RUVANE.INI')" ] || fail "the prefix holds $(find "$prefix" -iname 'RUVANE.*')"

# A home folder in which the program directory cannot be made: the fatal error
# as always, and one line on standard error that names the variable to set.
netcall nohome "HOME=$work/missing/home"
[ "$(cat "$work/nohome.rc")" = 1 ] || fail "nohome: exit code $(cat "$work/nohome.rc"), expected 1"
grep -qF "Fataler Fehler: Datei RUVANE.TMP kann nicht geschrieben werden. <Taste>" "$work/nohome.out" ||
  fail "nohome: no fatal error on standard output"
[ "$(cat "$work/nohome.err")" = "ruvane: cannot write to the program directory $work/missing/home/.config/ruvane; set RUVANE_HOME=<directory> to a directory of your own" ] ||
  fail "nohome: standard error holds: $(cat "$work/nohome.err")"
[ -e "$work/log/1.args" ] && fail "nohome: the mailer ran"

# The README's "Set up your point", pasted into a shell by a new user: its
# block is the installed example's, and run in a fresh HOME with the installed
# programs it makes a point that --check finds in place but for the boss's
# host name, the one setting left to the user; with a host that resolves, all
# is well.
block=$(awk '/^## Set up your point/ { on = 1; next } on && /^## / { exit }
             on && /^    / { sub(/^    /, ""); print; seen = 1; next } seen && on { exit }' "$src/README.md")
example=$(sed -n '/^# -- begin of the set-up --$/,/^# -- end of the set-up --$/p' \
            "$prefix/share/doc/ruvane/examples/set-up-point.sh" | sed '1d;$d')
[ -n "$block" ] || fail "the README has no block under \"Set up your point\""
[ "$block" = "$example" ] || fail "the README's set-up block differs from examples/set-up-point.sh"
fresh="$work/fresh"
mkdir -p "$fresh"
set_up() {  # name commands: runs them in the fresh HOME
  (cd "$fresh" && env -i LC_ALL=C "PATH=$prefix/bin:$PATH" "HOME=$fresh" timeout -k 5 60 sh -c "$2" \
    < /dev/null > "$work/$1.out" 2> "$work/$1.err")
  echo $? > "$work/$1.rc"
}
set_up setup "$block"
for f in xp/XP.EXE xp/02400005.BFG xp/XPOINT.CFG xp/REQUEST.DAT bt/BT32.EXE in out files temp; do
  [ -e "$fresh/fido/$f" ] || fail "the set-up block made no ~/fido/$f"
done
[ "$(mode "$fresh/fido/xp/02400005.BFG")" = 600 ] || fail "the box file has mode $(mode "$fresh/fido/xp/02400005.BFG")"
[ "$(readlink "$fresh/fido/bt/BT32.EXE")" = "$prefix/bin/bt-binkd" ] ||
  fail "BT32.EXE links to $(readlink "$fresh/fido/bt/BT32.EXE")"
grep -a '^not ok' "$work/setup.out" > "$work/setup.faults"
{ [ "$(cat "$work/setup.rc")" = 1 ] && [ "$(wc -l < "$work/setup.faults")" = 1 ] &&
  grep -q "^not ok: the boss's host name boss.example.org does not resolve" "$work/setup.faults" &&
  grep -aqF "1 Punkt(e) zu beheben." "$work/setup.out"; } ||
  { fail "the set-up block's check (exit code $(cat "$work/setup.rc")) found more than the host name to mend"
    cat "$work/setup.out" "$work/setup.err"; }
sed -i 's/^TELEFON=boss[.]example[.]org:24554/TELEFON=127.0.0.1:24554/' "$fresh/fido/xp/02400005.BFG"
set_up mended "$(tail -n1 <<< "$block")"
[ "$(cat "$work/mended.rc")" = 0 ] ||
  { fail "with TELEFON mended the check ended with $(cat "$work/mended.rc")"; cat "$work/mended.out" "$work/mended.err"; }

finish "install"
