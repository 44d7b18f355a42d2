#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs
# every test: the normal build, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh --tests

echo "== build and test"
cmake -S . -B build/ci -DRUVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/ci -j"$jobs"
ctest --test-dir build/ci --output-on-failure -j"$jobs" --timeout 900

# ---- the unit tests once more as a throwaway unprivileged user ----------------
# CI runs this script as root, for whom every permission check passes; what only
# a normal user meets (a read-only file, an unreadable folder) would go unseen.
# So the unit tests run again as uid 65534 (nobody), in a copy of the sources
# that this user owns and builds: the checkout may lie where only root can read
# (/root). Tests that need root or a network namespace skip with their reason.
if [ "$(id -u)" = 0 ]; then
  echo "== unit tests as an unprivileged user (uid 65534)"
  (
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    user_tmp=$(mktemp -d /tmp/ruvane-user-tests.XXXXXX)
    trap 'rm -rf "$user_tmp"' EXIT
    chown 65534:65534 "$user_tmp"
    "${as_user[@]}" mkdir "$user_tmp/src" "$user_tmp/home" "$user_tmp/tmp"
    tar -C . --exclude=./build --exclude=./.git -cf - . | "${as_user[@]}" tar -C "$user_tmp/src" -xf -
    # shellcheck disable=SC2016 # the inner shell expands $1 and $2
    "${as_user[@]}" env -i PATH="$PATH" HOME="$user_tmp/home" TMPDIR="$user_tmp/tmp" bash -c '
      set -euo pipefail
      cd "$1"
      cmake -S . -B build -DRUVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
      cmake --build build -j"$2" >/dev/null
      ctest --test-dir build --output-on-failure -j"$2" --timeout 900 -L unit' bash "$user_tmp/src" "$jobs"
  )
else
  echo "== unit tests as an unprivileged user: the run above was one"
fi

echo "== build and test with sanitizers"
cmake -S . -B build/asan -DRUVANE_WERROR=ON -DRUVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DRUVANE_SLOW_TESTS=ON >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 900 -LE slow
# The fault injection once more against the sanitizer build (LeakSanitizer does
# not work under ptrace).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure --timeout 1800 -R '^fault_injection$'

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing"
  scripts/fuzz.sh
fi
echo "all tests passed"
