#!/usr/bin/env bash
# The README's table of bt-binkd's exit codes lists exactly the codes that
# bt-binkd(1) names in EXIT STATUS, in the same order.
#
# Usage: check-exit-codes.sh README BT_BINKD_PAGE
set -u
readme=$1 page=$2

# The README: the rows of the table under "### Exit codes", up to the next heading.
from_readme=$(awk '/^### Exit codes$/ { on = 1; next } on && /^#/ { exit }
                   on && /^\| [0-9]+ \|/ { print $2 }' "$readme" | tr '\n' ' ')
# The page: each ".TP" then ".B <number>" in EXIT STATUS, up to the next section.
from_page=$(awk '/^\.SH EXIT STATUS/ { on = 1; next } on && /^\.SH / { exit }
                 on && prev == ".TP" && /^\.B [0-9]+$/ { print $2 } { prev = $0 }' "$page" | tr '\n' ' ')
if [ -z "$from_page" ] || [ "$from_readme" != "$from_page" ]; then
  echo "FAIL: the README's exit codes ($from_readme) are not bt-binkd(1)'s ($from_page)"
  exit 1
fi
echo "PASS: the README lists bt-binkd(1)'s exit codes $from_page"
