#!/usr/bin/env bash
# Builds everything and runs every test: the release build (all tests, including the VST3 host
# test and the standalone smoke test under Xvfb), then the engine, processor and editor tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer (the editor's window and dialog tests under
# Xvfb: the standalone window and the dialogs it opens are made and deleted there), then the
# processor tests, the engine's threaded tests and the editor's background loader under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# ccache (when installed) shares objects between clones: paths under the clone count relative.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

# ORVEL_JOBS limits parallel jobs (default: all cores).
jobs="${ORVEL_JOBS:-$(nproc)}"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DORVEL_SANITIZER=address \
  -DORVEL_WITH_JUCE=ON -DORVEL_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs" --target engine_tests processor_tests editor_tests
ctest --test-dir build/asan --output-on-failure -j "$jobs" -L 'engine|processor|editor'

# Threads of the processor (model-loading pool, later the convolution loaders) start and stop
# with it; ThreadSanitizer watches construction, preparation and destruction. The engine's
# models that switch while another thread processes (slimmable widths, container levels) run
# here too.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DORVEL_SANITIZER=thread \
  -DORVEL_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target engine_tests processor_tests editor_tests
# Some kernels randomise mmap beyond what this toolchain's TSan runtime accepts; run it without
# address-space randomisation when setarch allows, as it does in plain containers.
tsan_prefix=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_prefix=(setarch "$(uname -m)" -R)
fi
# The chain's single-threaded property table and the preset renders run in the release and ASan
# builds; under ThreadSanitizer they would take most of the CI time and show no threads.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "${tsan_prefix[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L processor \
  -E '^(Chain/StageProperties|FactoryPresets/GoldenRender)\.'
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "${tsan_prefix[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L engine \
  -R '^(SlimmableWavenet|ContainerModel)'
# The editor's background loader hands each picture from its own thread to the message thread,
# and is destroyed while a load runs.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "${tsan_prefix[@]}" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L editor -R '^(BackgroundLoader\.|EditorReadOuts\..*Background)'
