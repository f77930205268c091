#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds both presets and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows tests, run by this script again under a virtual display: the Wine services that
# they share must start on the display on which the tests open their windows.
if [[ ${1:-} == --windows-tests ]]; then
    # One Wine server for the whole run, with its services started before any test: the test
    # programs then share them instead of racing each other to start them, and no service holds a
    # test's output open after the test has ended.
    export WINEPREFIX=$PWD/build/wine
    scripts/wine.sh cmd /c exit
    wineserver --wait
    wineserver --persistent
    trap 'wineserver --kill' EXIT
    scripts/wine.sh cmd /c exit
    # Under Wine a test program in a fresh prefix has been seen, rarely, never to end; it is then
    # run again.
    ctest --preset windows --parallel "$(nproc)" --repeat after-timeout:2
    exit
fi

scripts/setup.sh
scripts/format.sh --check

for preset in native windows; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
done

ctest --preset native --parallel "$(nproc)"
# Every fuzz target briefly, from its seeds: they build, and the seeds find nothing.
scripts/fuzz.sh --seconds 10

xvfb-run --auto-servernum "$0" --windows-tests
