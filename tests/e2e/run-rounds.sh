#!/usr/bin/env bash
# Twelve polls with crashmail as the boss's tosser and no import between them.
# Usage: run-rounds.sh RUVANE BT_BINKD
#
# Before each poll crashmail on the boss tosses two new echomail messages for
# the point and packs them into a bundle on hold. It names bundles in small
# letters and counts their last digit through 0-9 for each weekday, so the
# eleventh poll brings a bundle under the name of the first one's while that
# one still waits in the inbound, in capitals, for Crosspoint's import. After
# the last poll the import (tests/e2e/crosspoint-import.sh) takes the mail and
# crashmail on the point tosses it with its dupe check on: every message is
# tossed, none twice, and nothing else is left.
set -u
ruvane=$(realpath "$1") bt=$(realpath "$2")
# shellcheck source=tests/e2e/lib.sh
. "$(dirname "$0")/lib.sh"
rounds=12 per_round=2

e2e_begin rounds
command -v crashmail > /dev/null || { echo "crashmail is not installed (scripts/install-deps.sh --tests installs it)"; exit 1; }

port=$(e2e_free_port) || { echo "no free port"; exit 1; }
boss="$work/boss"
e2e_make_boss "$boss" "$port"
# Only crashmail's mail for the point.
rm -f "$boss/out/00f00005.pnt/"*
boss_cm=$(e2e_tosser_boss "$boss/crashmail")
e2e_make_point "$work" linux "$port" "$bt"
p="$work/point"
rm -f "$p/xp/REQUEST.DAT"
point_cm=$(e2e_tosser_point "$work/tosser")
e2e_start_boss "$boss" || exit 1

env_args=("LC_ALL=C" "PATH=$PATH" "HOME=$work" "RUVANE_HOME=$p/home")
bundles=()
for r in $(seq 1 "$rounds"); do
  e2e_boss_messages "$boss_cm" $(((r - 1) * per_round + 1)) "$per_round" || { fail "round $r: the boss's crashmail made no mail"; break; }
  made=$(cd "$boss/crashmail/bundles" && ls -- *.[mtwfs][ouehra][0-9] 2>/dev/null)
  [ -n "$made" ] || { fail "round $r: the boss's crashmail made no bundle"; break; }
  bundles+=("$made")
  (cd "$work" && env -i "${env_args[@]}" timeout -k 5 120 "$ruvane" 2:240/5 "$p/xp" "$p/bt" \
    < /dev/null > "$work/out.$r.txt" 2> "$work/err.$r.txt")
  rc=$?
  [ "$rc" = 0 ] || fail "round $r: ruvane ended with $rc"
  echo "round $r: the boss sent $made; the inbound holds $(cd "$p/in" && ls | tr '\n' ' ')"
  grep -aF "Post" "$work/out.$r.txt" | grep -avF "Ergebnis" | sed 's/^/  /'
  [ -e "$boss/crashmail/bundles/$made" ] && fail "round $r: the bundle $made was not sent"
done
# The scenario needs the boss's names to come round again.
[ "$(printf '%s\n' "${bundles[@]}" | sort -u | wc -l)" -lt "${#bundles[@]}" ] ||
  echo "NOTE: no bundle name came twice (a new weekday began between the polls?)"

# Crosspoint's import, once, and the point's crashmail over what it takes.
e2e_crosspoint_import "$p/in" "$work/taken" "$point_cm" > "$work/toss.txt" 2>&1 || {
  fail "the point's crashmail failed"
  cat "$work/toss.txt"
}
want=$(for i in $(seq 1 $((rounds * per_round))); do echo "message $i"; done | LC_ALL=C sort)
got=$(e2e_tossed_subjects "$work/tosser/area" | LC_ALL=C sort)
dupes=$(e2e_tossed_subjects "$work/tosser/bad" | LC_ALL=C sort)
if [ "$want" != "$got" ]; then
  lost=$(LC_ALL=C comm -23 <(echo "$want") <(echo "$got") | tr '\n' ',')
  twice=$(echo "$got" | uniq -d | tr '\n' ',')
  fail "tossed $(echo "$got" | sed '/^$/d' | wc -l) of $((rounds * per_round)) messages; lost: ${lost%,}; twice: ${twice%,}"
fi
[ -z "$dupes" ] || fail "crashmail found dupes: $(echo "$dupes" | tr '\n' ',')"
# No mail went to the file directory, and the import left no plain file.
for f in "$p/files"/*; do
  [ -e "$f" ] && fail "the file directory holds ${f##*/}, mail the import never takes"
done
[ -z "$(find "$p/in" -maxdepth 1 -type f)" ] || fail "the import left $(ls -A "$p/in")"

if [ "$failures" -ne 0 ]; then
  echo "---- the point's crashmail"; cat "$work/toss.txt"
  echo "This scenario needs the sorting that gives a received mail file whose"
  echo "capital name is taken a free capital name (mail stays mail)."
  exit 1
fi
echo "PASS: $rounds rounds, $((rounds * per_round)) messages tossed once each"
exit 0
