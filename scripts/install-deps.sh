#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine, when it is missing.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

have_cmd g++ || need+=(g++)
have_cmd make || need+=(make)
have_cmd cmake || need+=(cmake)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_cmd clang++ || need+=(clang)
have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev)
have_cmd binkd || need+=(binkd)
have_cmd strace || need+=(strace)
have_cmd tmux || need+=(tmux)
have_cmd python3 || need+=(python3)
have_cmd prlimit || need+=(util-linux)
have_cmd unshare || need+=(util-linux)

if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
# binkd's package may start a daemon of its own; the tests run their own instances.
if have_cmd systemctl && systemctl is-active --quiet binkd 2>/dev/null; then
  systemctl stop binkd 2>/dev/null || true
fi
exit 0
