#!/bin/sh
# What a point would write instead: move every received file that is not mail to
# the file directory, an older file of the same name renamed out of the way.
in=$1 files=$2
for f in "$in"/*; do
  [ -f "$f" ] || continue
  name=${f##*/}
  case "$name" in
    *.[Mm][Oo]* | *.[Tt][Uu]* | *.[Ww][Ee]* | *.[Tt][Hh]* | *.[Ff][Rr]* | *.[Ss][Aa]* | *.[Ss][Uu]* | *.[Pp][Kk]*) continue ;;
  esac
  if [ -e "$files/$name" ]; then
    n=1
    while [ -e "$files/$name.$n" ]; do n=$((n + 1)); done
    mv -n "$files/$name" "$files/$name.$n"
  fi
  mv -n "$f" "$files/$name"
done
