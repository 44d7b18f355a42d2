#!/usr/bin/env bash
# Tries the README's two commands as a new user would: on a fresh minimal
# Debian 12 (debootstrap --variant=minbase), as root, without sudo.
#
# Makes the root with debootstrap from the Debian mirror that apt on this
# machine uses, copies this work tree into it (without build folders), mounts
# /proc, /sys, /dev, /dev/pts and /dev/shm, and runs inside it (chroot)
#   scripts/demo.sh  (standard input /dev/null, as without a terminal)
#   scripts/test.sh
# then scripts/test.sh again as a normal user (the packages are there by then),
# and then the README's manual install steps, as root and as a normal user,
# with its "Set up your point" as the normal user.
# Each command's output goes to a log; the end reports the exit codes and the
# time each step took. Not part of CI: it needs root, a few minutes and a mirror.
#
#   scripts/check-fresh-debian.sh [--dir DIR] [--keep] [--jobs N]
#     --dir DIR   where the root and the logs go (default: a new folder in /tmp)
#     --keep      keep the root afterwards (default: removed, the logs stay)
#     --jobs N    cores the commands may use (default: all)
#
# Inside the root, a policy-rc.d keeps packages from starting daemons (binkd's
# system service would otherwise listen on this machine's network), as is usual
# in a chroot; a minimal Debian has no init that would start them anyway.
set -euo pipefail
# Bash reads a script as it runs it: this run goes on from a copy, so that
# editing the work tree meanwhile cannot change it.
if [ "${RUVANE_FRESH_COPY:-}" != "$0" ]; then
  copy=$(mktemp /tmp/check-fresh-debian.XXXXXX)
  cp "$0" "$copy"
  RUVANE_FRESH_SRC=$(cd "$(dirname "$0")/.." && pwd) RUVANE_FRESH_COPY=$copy exec bash "$copy" "$@"
fi
rm -f "$RUVANE_FRESH_COPY"  # bash keeps it open
src=$RUVANE_FRESH_SRC
dir="" keep=no jobs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dir) dir=$2; shift 2 ;;
    --keep) keep=yes; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,23p' "$src/scripts/check-fresh-debian.sh"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-debian.sh: run it as root (debootstrap and chroot need it)" >&2; exit 2; }
command -v debootstrap > /dev/null || { echo "check-fresh-debian.sh: debootstrap is missing (apt-get install debootstrap)" >&2; exit 2; }

# The mirror apt uses here: the first Debian archive (not the security one)
# named in the sources.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -v '^[[:space:]]*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | grep -v security | head -1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

[ -n "$dir" ] || dir=$(mktemp -d /tmp/ruvane-fresh.XXXXXX)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
root="$dir/root"
logs="$dir/logs"
mkdir -p "$logs"
summary=()

unmount_all() {
  local m
  # Deepest mounts first.
  for m in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$m" 2> /dev/null || umount -l "$m" 2> /dev/null || true
  done
}
# Ends the processes that still run inside the root (a daemon a package
# started, a test's leftover), each by its process id.
stop_leftovers() {
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2> /dev/null) || continue
    [ "$r" = "$root" ] && kill "${p#/proc/}" 2> /dev/null || true
  done
}
cleanup() {
  stop_leftovers
  unmount_all
  if [ "$keep" = no ] && [ -d "$root" ]; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT

step() {  # name log command...: runs it, notes exit code and seconds
  local name=$1 log=$2
  shift 2
  local start rc
  start=$(date +%s)
  echo "== $name (log: $log)"
  set +e
  "$@" > "$log" 2>&1
  rc=$?
  set -e
  local secs=$(($(date +%s) - start))
  summary+=("$(printf '%-28s exit %3d  %4d:%02d min' "$name" "$rc" $((secs / 60)) $((secs % 60)))")
  echo "   exit $rc after ${secs}s; last lines:"
  tail -n 15 "$log" | sed 's/^/   | /'
  return "$rc"
}

echo "fresh Debian 12 (minbase) in $root from $mirror"
started=$(date +%s)
step "debootstrap minbase" "$logs/debootstrap.log" \
  debootstrap --variant=minbase bookworm "$root" "$mirror" || exit 1

cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/root/ruvane"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/root/ruvane" -xf -

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# A clean login-like environment, as root; no terminal; the cores to use.
inside() {
  local cpus=()
  if [ -n "$jobs" ]; then cpus=(taskset -c "0-$((jobs - 1))"); fi
  "${cpus[@]}" chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
    /bin/bash -c "cd /root/ruvane && $1" < /dev/null
}
# The README's manual steps: as root the install into /usr/local and the
# package, then as a normal user (no sudo) the install into ~/.local. Each
# install's manual pages must name its own bin folder.
cat > "$root/root/readme-steps.sh" <<'STEPS'
set -euxo pipefail
cd /root/ruvane
scripts/install-deps.sh
cmake -S . -B build/readme -DCMAKE_BUILD_TYPE=Release -DRUVANE_TESTS=OFF
cmake --build build/readme -j"$(nproc)"
cmake --install build/readme
[ "$(command -v ruvane)" = /usr/local/bin/ruvane ]
ruvane --version
zgrep -F 'ln \-s /usr/local/bin/bt\-binkd' /usr/local/share/man/man1/ruvane.1.gz
(cd build/readme && DEBFULLNAME="Fresh Check" DEBEMAIL=fresh-check@example.org cpack -G DEB)
apt-get install -y -qq ./build/readme/ruvane_*_amd64.deb
zgrep -F 'ln \-s /usr/bin/bt\-binkd' /usr/share/man/man1/ruvane.1.gz
[ -f /usr/lib/systemd/user/ruvane-poll@.service ]
useradd -m -s /bin/bash point
cp -a /root/ruvane /home/point/ruvane
rm -rf /home/point/ruvane/build
chown -R point: /home/point/ruvane
su - point -c 'set -ex
  cd ruvane
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRUVANE_TESTS=OFF
  cmake --build build -j"$(nproc)"
  cmake --install build --prefix ~/.local
  zgrep -F "ln \\-s /home/point/.local/bin/bt\\-binkd" ~/.local/share/man/man1/ruvane.1.gz
  [ -f ~/.local/share/systemd/user/ruvane-poll@.service ]'
# A new login shell finds the program in ~/.local/bin first.
su - point -c '[ "$(command -v ruvane)" = /home/point/.local/bin/ruvane ] && ruvane --version'
# "Set up your point" as the README has it: everything in place but the boss's
# host name (boss.example.org), so --check ends with 1 and names only that.
su - point -c 'sh ~/.local/share/doc/ruvane/examples/set-up-point.sh > setup.out 2>&1; echo "exit $?" >> setup.out'
cat /home/point/setup.out
[ "$(grep -ac "^not ok" /home/point/setup.out)" = 1 ]
grep -aq "^not ok: the boss's host name boss.example.org" /home/point/setup.out
grep -aqx "exit 1" /home/point/setup.out
STEPS
# scripts/test.sh as a normal user, in a copy of the tree of its own, after
# the run as root installed the packages it needs.
cat > "$root/root/user-tests.sh" <<'TESTS'
set -euxo pipefail
id tester > /dev/null 2>&1 || useradd -m -s /bin/bash tester
rm -rf /home/tester/ruvane
cp -a /root/ruvane /home/tester/ruvane
rm -rf /home/tester/ruvane/build
chown -R tester: /home/tester/ruvane
su - tester -c 'cd ruvane && scripts/test.sh'
TESTS
ok=yes
step "scripts/demo.sh" "$logs/demo.log" inside scripts/demo.sh || ok=no
step "scripts/test.sh" "$logs/test.log" inside scripts/test.sh || ok=no
step "scripts/test.sh, normal user" "$logs/test-user.log" inside "bash /root/user-tests.sh" || ok=no
step "README install steps" "$logs/readme.log" inside "bash /root/readme-steps.sh" || ok=no
total=$(($(date +%s) - started))

echo
echo "== fresh Debian 12 minbase, as root without sudo and as a normal user ($(sed -n 's/^PRETTY_NAME=//p' "$root/etc/os-release" | tr -d '"'))"
printf '%s\n' "${summary[@]}"
printf 'total %d:%02d min; logs in %s\n' $((total / 60)) $((total % 60)) "$logs"
if [ "$ok" = yes ]; then
  echo "PASS: the two commands and the install steps succeeded on a fresh Debian"
else
  echo "FAIL: see the logs"
  exit 1
fi
