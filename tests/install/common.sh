# shellcheck shell=bash
# Shared by the install checks. Source it from bash with a name for the scratch
# folder: `. common.sh NAME`. It gives
#   $work        a fresh folder, removed at the end when nothing failed
#   fail TEXT    reports a failure and counts it ($failures)
#   finish NAME  ends the script: 1 after any failure, else "PASS: NAME" and 0
work=$(mktemp -d "${TMPDIR:-/tmp}/ruvane-$1.XXXXXX")
failures=0
cleanup() {
  if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "kept for inspection: $work"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then exit 1; fi
  echo "PASS: $1"
  exit 0
}
