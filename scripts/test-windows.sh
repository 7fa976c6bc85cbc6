#!/usr/bin/env bash
# Cross-builds the Windows x64 deliverables with MinGW-w64 (build/windows/artefacts/VST3/Orvel.vst3
# and build/windows/artefacts/Standalone/Orvel Standalone.exe) and runs under Wine every test that
# makes sense there: the engine and processor suites, the render tool, a VST3 host of our own
# loading the Windows module, and the standalone program started and closed under Xvfb.
#
# Needs the packages of scripts/setup.sh and scripts/setup-windows.sh, and the upstream JUCE
# 7.0.5 source tree: by default ../shared/third_party/juce-7.0.5 beside the repository;
# ORVEL_JUCE_SOURCE_DIR=<folder> names another. ORVEL_JOBS limits parallel jobs (default: all
# cores).
set -euo pipefail
cd "$(dirname "$0")/.."

# ccache (when installed) shares objects between clones: paths under the clone count relative.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

jobs="${ORVEL_JOBS:-$(nproc)}"
build=build/windows

configure=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake)
if [ -n "${ORVEL_JUCE_SOURCE_DIR:-}" ]; then
  configure+=("-DORVEL_JUCE_SOURCE_DIR=$ORVEL_JUCE_SOURCE_DIR")
fi
cmake -S . -B "$build" -G Ninja "${configure[@]}"
cmake --build "$build" -j "$jobs"

# The tests run in the Wine prefix CMake gives them (ORVEL_WINEPREFIX, by default inside the
# build folder); the standalone program's window test in a second one beside it, with "-desktop"
# added to the name (tests/deliverables). No Mono or Gecko installers, no debug chatter.
prefix=$(sed -n 's/^ORVEL_WINEPREFIX:PATH=//p' "$build/CMakeCache.txt")
export WINEPREFIX="${prefix:-$PWD/$build/wine-prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Now and then Wine fails to start a process ("failed to map the shared user data") when the
# kernel's address-space randomisation happens to place something where Wine needs it; without
# randomisation, where setarch allows it, every process gets the same layout.
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi

# However the run ends (a failed test, an interrupt), no Wine server of either prefix is left.
stop_wine_servers() {
  for each in "$WINEPREFIX" "$WINEPREFIX-desktop"; do
    if [ -d "$each" ]; then
      WINEPREFIX="$each" wineserver --kill 2>/dev/null || true
      WINEPREFIX="$each" wineserver --wait 2>/dev/null || true
    fi
  done
}
trap stop_wine_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Create the prefix first, in one go: its first start takes a while and parallel tests must not
# race to make it.
"${norandom[@]}" wine wineboot --init
wineserver --wait

# Then one server of the prefix serves the whole run. Left to themselves, the test processes
# (and CTest's test discovery) would each start one and leave it shutting down as the last of
# them exits; a process starting in that moment dies with "wine client error: ... Connection
# reset by peer".
wineserver --persistent
# The session's first process brings up the prefix's services and device drivers, which then
# live as long as the server and keep the output that process had. Started here they hold
# /dev/null; started by a test or by test discovery they would hold its output pipe open, and
# CTest would wait on it until the time-out.
"${norandom[@]}" wine cmd /c exit 0 </dev/null >/dev/null 2>&1

"${norandom[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs"
