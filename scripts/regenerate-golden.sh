#!/usr/bin/env bash
# Rewrites the golden renders in tests/data/golden from the current release build. Run it only
# when a change of sound is intended, and say so in the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build/release --target processor_tests
ORVEL_REGENERATE_GOLDEN=1 ./build/release/tests/processor/processor_tests --gtest_filter='FactoryPresets/GoldenRender.*'
ls -l tests/data/golden
