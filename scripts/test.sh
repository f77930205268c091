#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds both presets and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/format.sh --check

for preset in native windows; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done

ctest --preset native --parallel "$(nproc)"
xvfb-run --auto-servernum ctest --preset windows --parallel "$(nproc)"
