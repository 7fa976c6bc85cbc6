#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent and non-interactive; run as root, or as a user with sudo (it calls sudo itself).
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache
  # model engine
  libeigen3-dev nlohmann-json3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # JUCE 7 (modules and CMake package) and what our build of it compiles and links against:
  # ALSA, the X11 headers it loads at run time, FreeType, and the system codecs Debian's JUCE
  # uses (FLAC, Ogg Vorbis, PNG, JPEG, zlib). No web browser, no curl, no JACK.
  juce-modules-source
  libasound2-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libfreetype-dev
  libflac-dev libogg-dev libvorbis-dev libpng-dev libjpeg-dev zlib1g-dev
  # GIF background pictures (the editor decodes them with giflib, not the framework's decoder)
  libgif-dev
  # text renders only with fontconfig's configuration and a font; the SVG helper looks the fonts a
  # drawing names up through fontconfig's library (opened at run time, so not a link dependency)
  fontconfig-config fonts-dejavu-core libfontconfig1
  # the standalone program's smoke test (and scripts/run.sh without a display)
  xvfb xauth
)

source "$(dirname "$0")/install-packages.sh"
install_packages "${packages[@]}"
echo "setup: all packages present"
