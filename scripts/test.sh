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

# One Wine server for the whole run, started once the prefix is ready: the test programs then share
# its services instead of racing each other to start them.
scripts/wine.sh cmd /c exit
export WINEPREFIX=$PWD/build/wine
wineserver --persistent
trap 'wineserver --kill' EXIT
xvfb-run --auto-servernum ctest --preset windows --parallel "$(nproc)"
