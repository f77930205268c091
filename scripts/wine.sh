#!/usr/bin/env bash
# Runs a Windows program in the project's own Wine prefix, which is created on first use.
set -euo pipefail

build=$(cd "$(dirname "$0")/.." && pwd)/build
export WINEPREFIX=$build/wine
export WINEDEBUG=${WINEDEBUG:--all}
# No offer to download add-ons, and a crash exits rather than waits in a debugger.
export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
# Wine takes the encoding of file names from the locale.
export LC_ALL=C.UTF-8

mkdir -p "$build"
(
    flock 9
    if [[ ! -e $WINEPREFIX/.ready ]]; then
        wineboot --init 9>&- >"$build/wineboot.log" 2>&1
        wineserver --wait
        touch "$WINEPREFIX/.ready"
    fi
) 9>"$build/wine.lock"

exec wine "$@"
