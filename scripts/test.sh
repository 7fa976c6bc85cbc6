#!/usr/bin/env bash
# Builds everything and runs every test: the release build (all tests), then the
# engine tests again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DORVEL_SANITIZER=address \
  -DORVEL_WITH_JUCE=OFF -DORVEL_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs" --target engine_tests
ctest --test-dir build/asan --output-on-failure -j "$jobs" -L engine
