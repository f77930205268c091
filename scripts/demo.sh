#!/usr/bin/env bash
# Shows the filter at work: installs what is missing, builds, makes a five-second H.264 and AAC
# clip with FFmpeg, multiplexes it under Wine with the example host, and describes the MP4.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset windows >/dev/null
# The module and the host are all the demo needs.
cmake --build --preset windows --target zoltmux mux

demo=build/demo
mkdir -p "$demo"
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=5 \
    -c:v libx264 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p "$demo/clip.h264"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 \
    -c:a aac -b:a 96k "$demo/clip.aac"

# The host loads the module from its file, so nothing needs registering; with the module
# registered (scripts/wine.sh regsvr32 build/windows/zoltmux.ax) --module may be left out.
rm -f "$demo/clip.mp4"
scripts/wine.sh build/windows/examples/mux.exe --module build/windows/zoltmux.ax --fps 25 \
    --index-first -o "$demo/clip.mp4" "$demo/clip.h264" "$demo/clip.aac"

echo
echo "Wrote $PWD/$demo/clip.mp4:"
ffprobe -v error -count_packets \
    -show_entries format=format_name,duration,size:stream=index,codec_name,codec_type,duration,nb_read_packets \
    -of default=noprint_wrappers=1 "$demo/clip.mp4"
