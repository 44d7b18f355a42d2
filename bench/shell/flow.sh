#!/bin/sh
# What a point would write instead: list every outgoing file in the flow file.
out=$1 flow=$2
: > "$out/$flow"
for f in "$out"/*; do
  [ -f "$f" ] || continue
  case "$f" in
    *.[Rr][Ee][Qq] | *.[Cc][Ll][Oo]) continue ;;
  esac
  printf '^%s\r\n' "$f" >> "$out/$flow"
done
