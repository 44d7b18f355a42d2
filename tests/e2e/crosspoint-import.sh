#!/usr/bin/env bash
# Crosspoint 3.x's import after a netcall, as a model, for the end-to-end tests.
# Usage: crosspoint-import.sh INBOUND TAKEN [TOSSER-SETTINGS]
#
# Crosspoint takes in packets (*.PKT) and bundles (a weekday and a digit:
# *.MO0 ... *.SU9; any third character with E2E_EXTFIDO set), comparing names
# case-sensitively, and then deletes every plain file left in the inbound
# (*.*); its subfolders stay. Nothing looks inside a file.
#
# What it takes is copied into TAKEN (made when missing; a name already there
# from an earlier import gets .1, .2 ... appended). With TOSSER-SETTINGS, the
# mail of this import is also tossed by crashmail with those settings, as the
# point's tosser would toss it; the exit status is then crashmail's.
set -u
in=$1 taken=$2 tosser=${3:-}
third='[0-9]'
[ -n "${E2E_EXTFIDO:-}" ] && third='?'
mkdir -p "$taken"
batch=
if [ -n "$tosser" ]; then
  batch=$(mktemp -d "${TMPDIR:-/tmp}/crosspoint-import.XXXXXX") || exit 1
  trap 'rm -rf "$batch"' EXIT
fi
for f in "$in"/* "$in"/.[!.]* "$in"/..?*; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  name=${f##*/}
  # shellcheck disable=SC2254
  case "$name" in
    *.PKT|*.MO$third|*.TU$third|*.WE$third|*.TH$third|*.FR$third|*.SA$third|*.SU$third)
      to="$taken/$name" n=0
      while [ -e "$to" ]; do n=$((n + 1)); to="$taken/$name.$n"; done
      cp -p "$f" "$to"
      [ -n "$batch" ] && cp -p "$f" "$batch/$name"
      ;;
  esac
done
for f in "$in"/* "$in"/.[!.]* "$in"/..?*; do
  [ -f "$f" ] && [ ! -L "$f" ] && rm -f "$f"
done
[ -n "$tosser" ] || exit 0
crashmail SETTINGS "$tosser" TOSSDIR "$batch"
