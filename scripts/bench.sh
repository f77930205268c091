#!/usr/bin/env bash
# Measures the engine's speed and memory, file to file, beside `ffmpeg -c copy` and `dd bs=256k`
# on the same inputs in one run, prints the medians and their ratios against the required and
# aimed figures, and exits with 1 when a required figure is missed. A benchmark, not a test.
#
#   scripts/bench.sh [--runs N] [--wine]
#
# N runs of each measure (5), of which the median counts. --wine adds, without a target, the 1 GB
# input through the built module under Wine with the example host, which needs the windows build.
# The inputs are made once with FFmpeg into build/bench/input (about 6 GB, and some minutes);
# every output goes to build/bench/output and is deleted after its run.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
wine=0
while (($#)); do
    case $1 in
        --runs) runs=$2 && shift 2 ;;
        --wine) wine=1 && shift ;;
        *) echo "usage: scripts/bench.sh [--runs N] [--wine]" >&2 && exit 2 ;;
    esac
done

scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
engine=$PWD/build/bench/zoltmux_bench
in=build/bench/input
out=build/bench/output
mkdir -p "$in" "$out"

# --- inputs ---------------------------------------------------------------------------------

encode() { ffmpeg -hide_banner -v error -y -nostdin "$@"; }

# make_input NAME... -- COMMAND: runs the command, which writes NAME.part for each name, unless
# every NAME is there already; a run that stops midway leaves no input behind.
make_input() {
    local names=() name missing=0
    while [[ $1 != -- ]]; do names+=("$1") && shift; done
    shift
    for name in "${names[@]}"; do
        [[ -e $in/$name ]] || missing=1
    done
    ((missing)) || return 0
    echo "making ${names[*]}" >&2
    (cd "$in" && "$@")
    for name in "${names[@]}"; do mv "$in/$name.part" "$in/$name"; done
}

# Noise on every frame keeps 20 Mbit/s from being mostly padding.
hd_video=(-f lavfi -i "testsrc2=s=1920x1080:r=25:d=400,noise=alls=12:allf=t")
hd_rate=(-b:v 20M -maxrate 20M -bufsize 20M)
make_input avc.h264 avc.aac -- encode "${hd_video[@]}" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:r=48000:d=400" -ac 2 \
    -map 0:v -c:v libx264 -preset superfast -threads 4 "${hd_rate[@]}" -f h264 avc.h264.part \
    -map 1:a -c:a aac -b:a 128k -f adts avc.aac.part
make_input hevc.hevc -- encode "${hd_video[@]}" -c:v libx265 -preset ultrafast -threads 4 \
    -x265-params log-level=error:pools=4 "${hd_rate[@]}" -f hevc hevc.hevc.part
make_input small.h264 small.aac -- encode -f lavfi -i "testsrc2=s=320x180:r=25:d=3600" \
    -f lavfi -i "sine=frequency=440:r=48000:d=3600" \
    -map 0:v -c:v libx264 -preset superfast -threads 2 -b:v 200k -f h264 small.h264.part \
    -map 1:a -c:a aac -b:a 64k -f adts small.aac.part
# Annex B and ADTS streams run on when put one after another.
make_input avc4.h264 avc4.aac -- sh -c 'cat avc.h264 avc.h264 avc.h264 avc.h264 >avc4.h264.part &&
    cat avc.aac avc.aac avc.aac avc.aac >avc4.aac.part'

# The samples of the 1 GB input, counted once: four times the input holds three times as many more.
if [[ ! -e $in/avc.samples ]]; then
    for file in "$in/avc.h264" "$in/avc.aac"; do
        ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$file"
    done | awk '{n += $1} END {print n}' >"$in/avc.samples"
fi
samples=$(cat "$in/avc.samples")

df -h "$in" | tail -1 | awk '{print "disk: " $4 " free"}'

# --- measuring --------------------------------------------------------------------------------

declare -A seconds memory times peaks
group=()

median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# contender KEY COMMAND...: adds a command, which writes $out/out.*, to the group measured next.
contender() {
    local key=$1
    shift
    group+=("$key")
    eval "command_${key//-/_}=(\"\$@\")"
}

# Runs the group's commands in turns, `runs` times each, so that all of them meet the same load
# of the machine, and keeps each one's median wall time in seconds and median peak resident
# memory in MiB. The first turn warms the page cache; it is not counted.
measure() {
    local key turn wall peak
    for ((turn = 0; turn <= runs; turn++)); do
        for key in "${group[@]}"; do
            local -n command="command_${key//-/_}"
            rm -f "$out"/out.*
            if ! /usr/bin/time -f '%e %M' -o "$out/time" "${command[@]}" >"$out/log" 2>&1; then
                echo "$key failed:" >&2 && cat "$out/log" >&2 && exit 1
            fi
            if ((turn > 0)); then
                read -r wall peak <"$out/time"
                times[$key]+=" $wall" && peaks[$key]+=" $peak"
            fi
        done
    done
    rm -f "$out"/out.*
    for key in "${group[@]}"; do
        seconds[$key]=$(echo "${times[$key]}" | median)
        memory[$key]=$(echo "${peaks[$key]}" | median | awk '{printf "%.1f", $1 / 1024}')
        printf '  %-18s %7.2f s %8.1f MiB\n' "$key" "${seconds[$key]}" "${memory[$key]}" >&2
    done
    group=()
}

ffmpeg_copy=(ffmpeg -hide_banner -v error -y -nostdin)
# FFmpeg takes the AAC out of its ADTS frames, as the engine does.
copy=(-c copy -bsf:a aac_adtstoasc)
# The video and then the audio into one file.
copy_files=(sh -c 'dd if="$1" of="$3" bs=256k status=none &&
    dd if="$2" of="$3" bs=256k status=none oflag=append conv=notrunc' dd)
avc=("$in/avc.h264" "$in/avc.aac")

echo "medians of $runs runs:" >&2
contender dd "${copy_files[@]}" "${avc[@]}" "$out/out.bin"
contender plain "$engine" -o "$out/out.mp4" "${avc[@]}"
contender ffmpeg-plain "${ffmpeg_copy[@]}" -i "$in/avc.h264" -i "$in/avc.aac" "${copy[@]}" \
    "$out/out.mp4"
contender first "$engine" --index-first -o "$out/out.mp4" "${avc[@]}"
contender ffmpeg-first "${ffmpeg_copy[@]}" -i "$in/avc.h264" -i "$in/avc.aac" "${copy[@]}" \
    -movflags +faststart "$out/out.mp4"
# The filter's default fragment length; FFmpeg's nearest form is an empty initial movie and
# fragments of that duration.
contender fragmented "$engine" --fragmented 30 -o "$out/out.mp4" "${avc[@]}"
contender ffmpeg-fragmented "${ffmpeg_copy[@]}" -i "$in/avc.h264" -i "$in/avc.aac" "${copy[@]}" \
    -movflags +empty_moov -frag_duration 30000000 "$out/out.mp4"
measure
contender hevc "$engine" -o "$out/out.mp4" "$in/hevc.hevc" "$in/avc.aac"
contender ffmpeg-hevc "${ffmpeg_copy[@]}" -i "$in/hevc.hevc" -i "$in/avc.aac" "${copy[@]}" \
    "$out/out.mp4"
measure
contender small "$engine" -o "$out/out.mp4" "$in/small.h264" "$in/small.aac"
contender ffmpeg-small "${ffmpeg_copy[@]}" -i "$in/small.h264" -i "$in/small.aac" "${copy[@]}" \
    "$out/out.mp4"
measure
# Four times the input beside the input once, and dd on both to show how the system itself copes
# with four times the bytes.
contender plain-1x "$engine" -o "$out/out.mp4" "${avc[@]}"
contender plain-4x "$engine" -o "$out/out.mp4" "$in/avc4.h264" "$in/avc4.aac"
contender dd-1x "${copy_files[@]}" "${avc[@]}" "$out/out.bin"
contender dd-4x "${copy_files[@]}" "$in/avc4.h264" "$in/avc4.aac" "$out/out.bin"
measure
if ((wine)); then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target zoltmux mux >/dev/null
    host=(scripts/wine.sh build/windows/examples/mux.exe --module build/windows/zoltmux.ax)
    contender wine-stream "${host[@]}" -o "$out/out.mp4" "${avc[@]}"
    contender wine-file "${host[@]}" --filter-writes -o "$out/out.mp4" "${avc[@]}"
    measure
    WINEPREFIX=$PWD/build/wine wineserver --kill || true
fi

# --- the table --------------------------------------------------------------------------------

missed=0
# row MEASURE VALUE LIMIT AIM: a figure that must be at most LIMIT (below it when LIMIT is
# prefixed with "<"), aiming at AIM.
row() {
    local name=$1 value=$2 limit=$3 aim=$4 verdict=ok
    if [[ $limit == \<* ]]; then
        awk -v v="$value" -v l="${limit#<}" 'BEGIN {exit !(v < l)}' || verdict=MISSED
    else
        awk -v v="$value" -v l="$limit" 'BEGIN {exit !(v <= l)}' || verdict=MISSED
    fi
    [[ $verdict == ok ]] || missed=1
    printf '%-46s %8s %10s %6s  %s\n' "$name" "$value" "$limit" "$aim" "$verdict"
}
ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN {printf "%.2f", a / b}'; }

echo
printf '%-46s %8s %10s %6s\n' measure figure "must reach" aim
row "plain layout against FFmpeg (x)" "$(ratio plain ffmpeg-plain)" 0.5 0.35
row "plain layout against dd (x)" "$(ratio plain dd)" 2 1.3
row "index first against FFmpeg's faststart (x)" "$(ratio first ffmpeg-first)" "<1" 0.5
row "fragmented against FFmpeg's fragments (x)" "$(ratio fragmented ffmpeg-fragmented)" "<1" 0.5
row "HEVC against FFmpeg (x)" "$(ratio hevc ffmpeg-hevc)" "<1" 0.5
row "an hour of small samples against FFmpeg (x)" "$(ratio small ffmpeg-small)" "<1" 0.5
row "peak memory, plain layout (MiB)" "${memory[plain]}" 48 24
row "four times the input, time (x)" "$(ratio plain-4x plain-1x)" 4.4 -
# Only the index may grow with the input: a sample's record of 40 bytes, its copy while the tables
# are built and the tables themselves stay well below this; a buffer that grew with the bytes of
# the input would not.
row "four times the input, memory a sample (B)" "$(awk -v a="${memory[plain-4x]}" \
    -v b="${memory[plain-1x]}" -v n="$samples" 'BEGIN {printf "%.0f", (a - b) * 1048576 / (3 * n)}')" \
    160 -
echo
echo "FFmpeg against dd: $(ratio ffmpeg-plain dd) x, FFmpeg's peak memory ${memory[ffmpeg-plain]} MiB"
echo "four times the input: peak memory ${memory[plain-4x]} MiB against ${memory[plain-1x]} MiB;" \
    "dd takes $(ratio dd-4x dd-1x) x its time on it"
if ((wine)); then
    echo "under Wine: $(ratio wine-stream plain) x the native time through the host's IStream," \
        "$(ratio wine-file plain) x with the filter's own file"
fi
exit "$missed"
