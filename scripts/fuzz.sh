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
