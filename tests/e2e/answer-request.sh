#!/bin/sh
# File-request answerer for the boss binkd (its "exec ... *.req" with the *S
# macro): the argument is binkd's request information file. Every requested name
# gets a small file in the directory of the response list, the caller's hold, and
# the response list names it for sending ("=" sends it and deletes it after);
# only the names listed in the boss's unknown.txt are not there to be had. A
# line "NAME ANSWER" of the boss's magic.txt answers NAME with a file called
# ANSWER instead (a magic name); a wildcard request gets nothing else.
srif="$1"
req=$(sed -n 's/^RequestList //p' "$srif" | tr -d '\r')
rsp=$(sed -n 's/^ResponseList //p' "$srif" | tr -d '\r')
[ -n "$req" ] && [ -n "$rsp" ] || exit 1
hold=$(dirname "$rsp")
base="$(dirname "$srif")/../.."
: > "$rsp"
tr -d '\r' < "$req" | while read -r name rest; do
  [ -n "$name" ] || continue
  case "$name" in */*|.*) continue ;; esac
  if [ -f "$base/unknown.txt" ] && grep -qxF "$name" "$base/unknown.txt"; then continue; fi
  file=$name
  if [ -f "$base/magic.txt" ]; then
    file=$(awk -v n="$name" '$1 == n { print $2; exit }' "$base/magic.txt")
    [ -n "$file" ] || file=$name
  fi
  case "$file" in *'*'*|*'?'*) continue ;; esac
  printf 'answer to %s\n' "$name" > "$hold/$file"
  printf '=%s\n' "$hold/$file" >> "$rsp"
  printf '%s %s\n' "$name" "$rest" >> "$base/answered.txt"
done
exit 0
