#!/usr/bin/env bash
# Builds the fuzz targets and runs them side by side, each seeded with files that FFmpeg's
# encoders make. What a run finds is left in build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [--seconds N] [target ...]    N seconds each (600), every target by default
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
if [[ ${1:-} == --seconds ]]; then
    seconds=$2
    shift 2
fi

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzz=build/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
    for program in "$fuzz"/*_fuzz; do
        name=$(basename "$program")
        targets+=("${name%_fuzz}")
    done
fi

encode() { ffmpeg -v error -y -nostdin "$@"; }
video=(-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.4)
audio=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.2)

# A stream for each entry point of a parsing target: the first byte of an input chooses one.
for_each_entry() {
    local dir=$1 file=$2
    for entry in 0 1 2 3 4 5 6 7; do
        { printf "\\x0$entry"; cat "$file"; } >"$dir/$entry-$(basename "$file")"
    done
    rm "$file"
}

# `count` bytes from `skip` bytes into the body of the first box of a type in an MP4 file.
box_payload() {
    local file=$1 type=$2 skip=$3 count=$4 at
    at=$(grep -m1 -obUa "$type" "$file" | cut -d: -f1)
    dd if="$file" bs=1 skip=$((at + 4 + skip)) count="$count" status=none
}

# The engine's clips: a few groups of pictures, and as many audio frames as a write pass takes.
clip=(-f lavfi -i testsrc2=size=64x48:rate=25:duration=1.2)
tone=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.6)

# The engine's targets draw their choices from the input's last bytes, and zeros draw the plain
# ones: each seed also comes with zeros behind it.
with_defaults() {
    local seed
    for seed in "$1"/*; do
        { cat "$seed"; head -c 64 /dev/zero; } >"$seed.plain"
    done
}

# The seeds of a target, made once into the folder given.
make_seeds() {
    local target=$1 dir=$2
    case $target in
        box_reader)
            encode "${video[@]}" "${audio[@]}" -c:v libx264 -c:a aac "$dir/plain.mp4"
            encode "${video[@]}" -c:v libx264 -movflags +faststart "$dir/first.mp4"
            encode "${video[@]}" "${audio[@]}" -c:v libx265 -x265-params log-level=none \
                -c:a aac -movflags +frag_keyframe+empty_moov -frag_duration 100000 "$dir/fragmented.mp4"
            encode "${video[@]}" -c:v mpeg4 -f mov "$dir/mpeg4.mov"
            # The boxes that only other writers' files hold: hint tracks, dac3, wave, sowt, tx3g,
            # uuid.
            encode "${video[@]}" "${audio[@]}" -c:v mpeg4 -frames:v 3 -c:a aac -movflags +rtphint \
                "$dir/hinted.mp4"
            encode "${audio[@]}" -c:a ac3 "$dir/ac3.mp4"
            encode "${audio[@]}" -c:a aac -f mov "$dir/aac.mov"
            encode "${audio[@]}" -c:a pcm_s16le -ar 8000 -f mov "$dir/pcm.mov"
            printf '1\n00:00:00,000 --> 00:00:00,300\nA\n' >"$dir/text.srt"
            encode "${video[@]}" -i "$dir/text.srt" -c:v mpeg4 -c:s mov_text "$dir/text.mp4"
            rm "$dir/text.srt"
            encode "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac -f psp "$dir/psp.mp4"
            ;;
        parse_bits)
            encode "${video[@]}" -c:v libx264 -frames:v 2 -f h264 "$dir/h264.es"
            for_each_entry "$dir" "$dir/h264.es"
            ;;
        parse_h264)
            encode "${video[@]}" -c:v libx264 -f h264 "$dir/h264.es"
            encode "${video[@]}" -c:v libx264 -x264-params nal-hrd=vbr:pic-struct=1 -b:v 100k \
                -bufsize 100k -flags +ilme+ildct -f h264 "$dir/interlaced.es"
            encode "${video[@]}" -c:v libx264 "$dir/h264.mp4"
            box_payload "$dir/h264.mp4" avcC 0 256 >"$dir/avcC.bin"
            rm "$dir/h264.mp4"
            for file in "$dir"/*.es "$dir"/*.bin; do for_each_entry "$dir" "$file"; done
            ;;
        parse_hevc)
            encode "${video[@]}" -c:v libx265 -f hevc \
                -x265-params log-level=none:hrd=1:vbv-bufsize=100:vbv-maxrate=100 "$dir/hevc.es"
            encode "${video[@]}" -c:v libx265 -x265-params log-level=none "$dir/hevc.mp4"
            box_payload "$dir/hevc.mp4" hvcC 0 256 >"$dir/hvcC.bin"
            rm "$dir/hevc.mp4"
            for file in "$dir"/*; do for_each_entry "$dir" "$file"; done
            ;;
        parse_mpeg2)
            encode "${video[@]}" -c:v mpeg2video -f mpeg2video "$dir/mpeg2.es"
            encode "${video[@]}" -c:v mpeg2video -flags +ilme+ildct -f mpeg2video \
                "$dir/interlaced.es"
            for file in "$dir"/*.es; do for_each_entry "$dir" "$file"; done
            ;;
        parse_mpeg4)
            encode "${video[@]}" -c:v mpeg4 -f m4v "$dir/mpeg4.es"
            encode "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac -skip_iods 0 "$dir/mpeg4.mp4"
            box_payload "$dir/mpeg4.mp4" esds 4 256 >"$dir/esds.bin"
            box_payload "$dir/mpeg4.mp4" iods 4 256 >"$dir/iods.bin"
            rm "$dir/mpeg4.mp4"
            for file in "$dir"/*.es "$dir"/*.bin; do for_each_entry "$dir" "$file"; done
            ;;
        parse_audio)
            encode "${audio[@]}" -c:a aac -f adts "$dir/aac.adts"
            encode "${audio[@]}" -c:a aac -f latm "$dir/aac.latm"
            encode "${audio[@]}" -c:a ac3 -f ac3 "$dir/audio.ac3"
            encode "${audio[@]}" -c:a eac3 -f eac3 "$dir/audio.eac3"
            encode "${audio[@]}" -c:a mp2 -b:a 64k -f mp2 "$dir/audio.mp2"
            encode "${audio[@]}" -c:a libmp3lame -id3v2_version 0 -write_xing 0 -f mp3 \
                "$dir/audio.mp3"
            encode "${audio[@]}" -c:a aac "$dir/aac.mp4"
            # The AudioSpecificConfig, behind the fields of the ES and decoder configuration descriptors.
            box_payload "$dir/aac.mp4" esds 35 2 >"$dir/asc.bin"
            rm "$dir/aac.mp4"
            for file in "$dir"/*; do for_each_entry "$dir" "$file"; done
            ;;
        engine_avc | engine_avc_length)
            encode "${clip[@]}" -c:v libx264 -g 12 -f h264 "$dir/frames.h264"
            encode "${clip[@]}" -c:v libx264 -g 12 -profile:v baseline -f h264 "$dir/baseline.h264"
            encode "${clip[@]}" -c:v libx264 -g 12 -flags +ildct+ilme -x264-params tff=1 \
                -f h264 "$dir/fields.h264"
            with_defaults "$dir"
            ;;
        engine_hevc)
            encode "${clip[@]}" -c:v libx265 -x265-params log-level=none:keyint=12 \
                -f hevc "$dir/frames.hevc"
            with_defaults "$dir"
            ;;
        engine_mpeg2)
            encode "${clip[@]}" -c:v mpeg2video -g 12 -bf 2 -f mpeg2video "$dir/frames.m2v"
            encode "${clip[@]}" -c:v mpeg2video -g 12 -flags +ilme+ildct -f mpeg2video \
                "$dir/fields.m2v"
            with_defaults "$dir"
            ;;
        engine_mpeg4)
            encode "${clip[@]}" -c:v mpeg4 -g 12 -bf 2 -f m4v "$dir/frames.m4v"
            encode "${clip[@]}" -c:v mpeg4 -f m4v "$dir/forward.m4v"
            with_defaults "$dir"
            ;;
        engine_dv)
            # A DV frame is 120,000 or 144,000 bytes whatever it shows; the engine reads none of
            # them, so the head of a frame does.
            encode -f lavfi -i testsrc2=size=720x576:rate=25:duration=0.08 -pix_fmt yuv420p \
                -c:v dvvideo -f dv "$dir/frames.dv"
            truncate -s 6000 "$dir/frames.dv"
            with_defaults "$dir"
            ;;
        engine_aac | engine_aac_raw)
            encode "${tone[@]}" -c:a aac -f adts "$dir/frames.aac"
            encode "${tone[@]}" -ac 1 -ar 22050 -c:a aac -f adts "$dir/mono.aac"
            with_defaults "$dir"
            ;;
        engine_ac3)
            encode "${tone[@]}" -c:a ac3 -b:a 64k -f ac3 "$dir/frames.ac3"
            with_defaults "$dir"
            ;;
        engine_mpeg_audio)
            encode "${tone[@]}" -c:a mp2 -b:a 64k -f mp2 "$dir/frames.mp2"
            encode "${tone[@]}" -c:a libmp3lame -b:a 32k -f mp3 "$dir/frames.mp3"
            with_defaults "$dir"
            ;;
        engine_pcm)
            encode "${tone[@]}" -t 0.05 -c:a pcm_s16le -f s16le "$dir/samples.s16"
            encode "${tone[@]}" -t 0.05 -ac 2 -c:a pcm_s24le -f s24le "$dir/samples.s24"
            with_defaults "$dir"
            ;;
        *)
            echo "no seeds are known for $target" >&2
            return 1
            ;;
    esac
}

pids=()
for target in "${targets[@]}"; do
    seeds=$fuzz/seeds/$target
    if [[ ! -d $seeds ]]; then
        mkdir -p "$seeds.new"
        make_seeds "$target" "$seeds.new"
        mv "$seeds.new" "$seeds"
    fi
    mkdir -p "$fuzz/corpus/$target" "$fuzz/findings/$target"
    # An input that runs over 2 s, or makes the target hold over 2 GiB, counts as a finding.
    "$fuzz/${target}_fuzz" "$fuzz/corpus/$target" "$seeds" \
        -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$fuzz/findings/$target/" \
        >"$fuzz/findings/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$fuzz/findings/${targets[$i]}.log" |
            grep -o '[0-9]*$' || echo '?')
        echo "${targets[$i]}: no finding in $runs runs"
    else
        echo "${targets[$i]}: FOUND, see $fuzz/findings/${targets[$i]}.log" >&2
        failed=1
    fi
done
exit "$failed"
