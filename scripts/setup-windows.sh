#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows cross build and its tests under Wine need, on top
# of scripts/setup.sh (which a Linux-only build needs alone). Idempotent and non-interactive;
# run as root, or as a user with sudo (it calls sudo itself).
set -euo pipefail

packages=(
  # MinGW-w64 for x86-64 with POSIX threads (std::thread, std::mutex); its C++ runtime is linked
  # statically, so the built programs need no MinGW DLLs beside them.
  g++-mingw-w64-x86-64-posix
  # GoogleTest's sources, built for MinGW by the cross build itself
  googletest
  # Wine 8 runs the cross-built tests and programs; no 32-bit Wine is needed
  wine wine64
  # the Windows standalone program's smoke test
  xvfb xauth
)

source "$(dirname "$0")/install-packages.sh"
install_packages "${packages[@]}"
echo "setup-windows: all packages present"
