#!/usr/bin/env bash
# Installs what is missing on a Debian machine.
#
#   scripts/install-deps.sh           what building, installing and the demo need:
#                                     g++, make, cmake and binkd
#   scripts/install-deps.sh --tests   also what the tests and the package step
#                                     need: GoogleTest, clang and its sanitizer
#                                     runtime, strace, tmux, python3, procps
#                                     (pgrep), util-linux, iproute2, dosfstools,
#                                     locales (localedef's character maps),
#                                     systemd (systemd-analyze), dpkg-dev, file
#                                     (cpack's Debian packages), man-db,
#                                     crashmail with zip and unzip (the tosser
#                                     on both sides of the end-to-end tests),
#                                     lintian (the package's check), shellcheck
#                                     (the shell scripts') and mandoc (the
#                                     manual pages')
#                                     valgrind (the guard's instruction counts,
#                                     bench/guard.sh)
#
# Run it as root or as a user who may use sudo; on a machine without sudo
# (a minimal Debian has none) run it as root.
#
# A point needs no binkd daemon (bt-binkd and the tests run binkd themselves),
# but Debian's binkd package enables and starts its system service with a sample
# configuration. So when this script installs binkd, it stops and disables that
# service again, unless it was enabled before (a package that was removed but
# not purged keeps that choice).
set -euo pipefail

tests=no
case "${1:-}" in
  "") ;;
  --tests) tests=yes ;;
  -h|--help) sed -n '2,28p' "$0"; exit 0 ;;
  *) echo "unknown argument: $1" >&2; exit 2 ;;
esac

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# binkd lies in /usr/sbin, which a normal user's PATH often lacks.
have_binkd() { have_pkg binkd || have_cmd binkd || [ -x /usr/sbin/binkd ]; }

have_cmd g++ || need+=(g++)
have_cmd make || need+=(make)
have_cmd cmake || need+=(cmake)
have_binkd || need+=(binkd)
if [ "$tests" = yes ]; then
  have_pkg libgtest-dev || need+=(libgtest-dev)
  have_cmd clang++ || need+=(clang)
  have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
  have_cmd strace || need+=(strace)
  have_cmd tmux || need+=(tmux)
  have_cmd python3 || need+=(python3)
  have_cmd prlimit || need+=(util-linux)
  have_cmd unshare || need+=(util-linux)
  have_cmd setpriv || need+=(util-linux)
  have_cmd pgrep || need+=(procps)
  have_cmd ip || need+=(iproute2)
  have_cmd mkfs.vfat || [ -x /usr/sbin/mkfs.vfat ] || [ -x /sbin/mkfs.vfat ] || need+=(dosfstools)
  [ -d /usr/share/i18n/charmaps ] || need+=(locales)
  have_cmd systemd-analyze || need+=(systemd)
  have_cmd dpkg-shlibdeps || need+=(dpkg-dev)
  have_cmd file || need+=(file)
  have_cmd man || need+=(man-db)
  have_cmd crashmail || need+=(crashmail)
  have_cmd zip || need+=(zip)
  have_cmd unzip || need+=(unzip)
  have_cmd lintian || need+=(lintian)
  have_cmd shellcheck || need+=(shellcheck)
  have_cmd mandoc || need+=(mandoc)
  have_cmd valgrind || need+=(valgrind)
fi

# Whether binkd's service is set to start at boot (systemd's or System V's links).
binkd_service_enabled() {
  local f
  for f in /etc/systemd/system/*.wants/binkd.service /etc/rc[2-5].d/S[0-9][0-9]binkd; do
    [ -e "$f" ] || [ -L "$f" ] && return 0
  done
  return 1
}

# Stops the service that the package has just started and keeps it from
# starting again: under systemd through systemctl, otherwise through the init
# script (which stops the daemon by its pid file) and the boot links; an inetd
# entry that the package added is disabled too.
binkd_service_off() {
  if [ -d /run/systemd/system ] && have_cmd systemctl; then
    $SUDO systemctl disable --now binkd.service >/dev/null 2>&1 || true
  else
    if [ -x /etc/init.d/binkd ]; then $SUDO /etc/init.d/binkd stop >/dev/null 2>&1 || true; fi
    if have_cmd systemctl; then $SUDO systemctl disable binkd.service >/dev/null 2>&1 || true; fi
    if have_cmd update-rc.d; then $SUDO update-rc.d binkd disable >/dev/null 2>&1 || true; fi
  fi
  if have_cmd update-inetd; then $SUDO update-inetd --disable binkp >/dev/null 2>&1 || true; fi
  echo "binkd's system service is stopped and disabled (bt-binkd runs binkd for each call)"
}

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    have_cmd sudo || { echo "install-deps.sh: run it as root (sudo is not installed): ${need[*]} missing" >&2; exit 1; }
    SUDO="sudo"
  fi
  installs_binkd=no
  binkd_was_enabled=no
  for p in "${need[@]}"; do [ "$p" = binkd ] && installs_binkd=yes; done
  if [ "$installs_binkd" = yes ] && binkd_service_enabled; then binkd_was_enabled=yes; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
  if [ "$installs_binkd" = yes ] && [ "$binkd_was_enabled" = no ]; then binkd_service_off; fi
fi
exit 0
