# shellcheck shell=bash
# Shared by the install checks. Source it from bash with a name for the scratch
# folder: `. common.sh NAME`. It gives
#   $work        a fresh folder, removed at the end when nothing failed
#   fail TEXT    reports a failure and counts it ($failures)
#   finish NAME  ends the script: 1 after any failure, else "PASS: NAME" and 0
#   verify_poll_units DIR MANPATH LABEL
#                systemd-analyze verify of the poll units in DIR for a boss
#                (2:240/5, its colon as \x3a), with the manual pages in
#                MANPATH; a failure names LABEL before the unit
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
verify_poll_units() {  # dir manpath label
  if ! command -v systemd-analyze > /dev/null 2>&1; then
    fail "systemd-analyze is missing (scripts/install-deps.sh --tests installs systemd)"
    return
  fi
  [ -d "$work/runtime" ] || mkdir -m 700 "$work/runtime"
  local u verified
  for u in 'ruvane-poll@2\x3a240-5.service' 'ruvane-poll@2\x3a240-5.timer'; do
    if ! verified=$(MANPATH="$2" XDG_RUNTIME_DIR="$work/runtime" HOME="$work" \
                    systemd-analyze --user verify "$1/$u" 2>&1) || [ -n "$verified" ]; then
      fail "systemd-analyze verify $3$u: $verified"
    fi
  done
}
