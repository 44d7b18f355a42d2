#!/usr/bin/env bash
# Every shell script of the source tree through shellcheck: no error and no
# warning. A script is a file named *.sh or one whose first line starts a
# shell; sourced libraries are followed (-x) from the tree's root, where their
# "shellcheck source=" lines point.
#
# Usage: check-shell.sh SOURCE_DIR
set -u
src=$1

command -v shellcheck > /dev/null 2>&1 || {
  echo "FAIL: shellcheck is missing (scripts/install-deps.sh --tests installs it)"
  exit 1
}
cd "$src" || exit 1
scripts=()
while IFS= read -r -d '' f; do
  case "$f" in
    *.sh) scripts+=("$f") ;;
    *) head -n1 "$f" 2>/dev/null | grep -qE '^#!(/usr)?/bin/(env +)?(ba|da)?sh( |$)' && scripts+=("$f") ;;
  esac
done < <(find . \( -path ./build -o -path ./.git -o -name corpus \) -prune -o -type f -print0 | sort -z)
[ "${#scripts[@]}" -gt 0 ] || { echo "FAIL: no shell scripts found below $src"; exit 1; }
if ! shellcheck -x -S warning "${scripts[@]}"; then
  echo "FAIL: shellcheck found errors or warnings"
  exit 1
fi
echo "PASS: shellcheck on ${#scripts[@]} scripts"
