#!/usr/bin/env bash
# Renders every factory preset through the full chain with orvel-render, deterministically
# (fixed synthetic input, rate and block size), and saves each preset's state next to its
# render. Used to (re)generate golden renders; compare against them with a tolerance, since
# stage DSP may legitimately change in the last bits across compilers.
#
#   scripts/render-goldens.sh [build dir (default build/release)] [output dir (default build/goldens)]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
out="${2:-build/goldens}"
render="$build/tools/orvel-render"
[[ -x "$render" ]] || { echo "no $render: build the orvel_render target first" >&2; exit 2; }
mkdir -p "$out"

presets=$({ "$render" --synth 0.01 --preset 999 2>&1 || true; } | sed -n "s/.*from 0 to \([0-9]*\).*/\1/p")
for preset in $(seq 0 "${presets:-10}"); do
  "$render" --synth 3 --rate 48000 --block 512 --preset "$preset" \
    --out "$out/preset-$preset.wav" --save-state "$out/preset-$preset.state" --report "$out/preset-$preset.txt" >/dev/null
  # The saved state must render the same as the preset it came from.
  "$render" --synth 3 --rate 48000 --block 512 --state "$out/preset-$preset.state" \
    --out "$out/preset-$preset-from-state.wav" >/dev/null
  if ! cmp -s "$out/preset-$preset.wav" "$out/preset-$preset-from-state.wav"; then
    echo "preset $preset: the render from its saved state differs" >&2
    exit 1
  fi
  echo "preset $preset: $out/preset-$preset.wav"
done
