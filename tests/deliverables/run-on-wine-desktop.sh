#!/bin/sh
# Runs a Windows program under Wine on a virtual X display, in a Wine prefix kept for programs
# with windows.
#
# Usage: run-on-wine-desktop.sh <xvfb-run> <wine> <prefix> <program.exe> [arguments...]
#
# Wine settles on its display driver when a prefix's server starts: a server started without an
# X display (a console test, or an earlier run on a display now gone) leaves every later window
# without one. So the prefix is made without a display, any server of it is waited out, and the
# program starts a fresh one on its own virtual display.
set -eu
xvfb_run=$1
wine=$2
export WINEPREFIX="$3"
shift 3
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  env -u DISPLAY "$wine" wineboot --init
fi
wineserver --wait

status=0
"$xvfb_run" -a -s "-screen 0 1280x1024x24" "$wine" "$@" || status=$?
wineserver --wait
exit "$status"
