#!/usr/bin/env bash
# Installs those of the project's Debian 12 packages that are missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ g++-mingw-w64-x86-64-posix # the two builds
    clang-format googletest ffmpeg                   # the checks
    wine wine64 xvfb xauth                           # running the Windows build
    gstreamer1.0-plugins-good                        # Wine's splitters are built on it
    clang libclang-rt-14-dev                         # the fuzz targets
    time                                             # the benchmark's measures
)

missing=()
for package in "${packages[@]}"; do
    if [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) != installed ]]; then
        missing+=("$package")
    fi
done
((${#missing[@]})) || exit 0

echo "Installing ${missing[*]}"
as_root=(env DEBIAN_FRONTEND=noninteractive)
((EUID == 0)) || as_root=(sudo "${as_root[@]}")
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -q -y --no-install-recommends "${missing[@]}"
