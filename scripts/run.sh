#!/usr/bin/env bash
# Builds the project and starts the desktop program "Orvel Standalone".
#
# With no display ($DISPLAY unset, e.g. over SSH or in a container) the program runs on a
# virtual X display through xvfb-run: it works, but its window is invisible. Set DISPLAY (or
# use `ssh -X`) to see the window. Extra arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)" --target orvel_shared_Standalone

program="build/release/artefacts/Standalone/Orvel Standalone"

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no DISPLAY set; starting Orvel Standalone on a virtual X display (xvfb-run)," >&2
  echo "run: so its window is not visible. Set DISPLAY to see it; Ctrl+C quits." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
exec "$program" "$@"
