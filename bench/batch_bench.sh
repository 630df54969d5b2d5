#!/usr/bin/env bash
# Throughput and memory of korvane-convert beside the machine's own tools on
# the same data in the same run: one large file of each conversion, the
# same prose as one single line, a folder of many files converted on one
# core and on all of them, and a tree of WordStar documents of real sizes
# (128 bytes to 160 KiB, most of them small) to each modern target. The interactive korvane converts the large
# files too, typed at in tmux (bench/korvane_in_tmux.sh), for its peak
# memory and rate.
#
#   bash bench/batch_bench.sh [BUILD_DIR] [SIZE_MIB]
#
# BUILD_DIR (default: build) must hold korvane-convert, korvane and
# gen_inputs.
# SIZE_MIB (default: 1024) is the size of each large file and of the folder;
# 64 makes a quick smoke run. Environment: FILES (folder size in files,
# default 1000), ARCHIVE_FILES (files of 2 to 14 KiB in the archive folder,
# default 10000, also read by --info), DOCUMENTS (WordStar documents in the
# tree of real sizes, default 3000), REPS (runs of each command, the fastest kept, default 5),
# BENCH_DIR (scratch directory, default a new one under TMPDIR; it needs
# about 7 x SIZE_MIB of space), BASELINE (a build directory with an earlier
# korvane-convert, timed beside this one on the modern targets, its rows
# marked "before").
#
# Rates are input bytes per second of wall time (MB = 10^6 bytes), with the
# input in the page cache and the disk synced before every run. Peak memory
# is the maximum resident set size.
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
files=${FILES:-1000}
archive_files=${ARCHIVE_FILES:-10000}
documents=${DOCUMENTS:-3000}
baseline=${BASELINE:-}
reps=${REPS:-5}
cores=$(nproc)
convert=$build/korvane-convert
interactive=$build/korvane
gen=$build/gen_inputs
here=$(cd "$(dirname "$0")" && pwd)

if [[ -n $baseline && ! -x $baseline/korvane-convert ]]; then
    echo "batch_bench: $baseline/korvane-convert is missing (BASELINE)" >&2
    exit 2
fi
for tool in "$convert" "$gen"; do
    [[ -x $tool ]] || { echo "batch_bench: $tool is missing; build first (make build)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "batch_bench: /usr/bin/time is missing (package time)" >&2; exit 2; }

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench.XXXXXX")}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
size=$((size_mib * 1024 * 1024))

echo "korvane-convert benchmark: ${size_mib} MiB per input, folder of $files files, $cores cores, best of $reps"
echo "generating inputs in $work ..."
"$gen" dos "$size" "$work/prose.txt"
"$gen" wordstar "$size" "$work/document.ws"
# The word-processor targets and the printed pages on a WordStar 4 document
# of 256 MiB (less in a quick run): their deflate takes one core whatever
# the size.
office_mib=$((size_mib < 256 ? size_mib : 256))
office_size=$((office_mib * 1024 * 1024))
"$gen" wordstar "$office_size" "$work/office.ws"
"$gen" dos-line "$size" "$work/oneline.txt"
"$gen" wordstar-line "$size" "$work/oneline.ws"
mkdir -p "$work/folder"
"$gen" folder dos "$files" "$size" "$work/folder"
mkdir -p "$work/archive"
"$gen" archive dos "$archive_files" 2K 14K "$work/archive"
archive_bytes=$(du -s --apparent-size -B1 "$work/archive" | cut -f1)
mkdir -p "$work/documents"
"$gen" documents wordstar "$documents" 128 160K "$work/documents"
documents_bytes=$(du -s --apparent-size -B1 "$work/documents" | cut -f1)

# measure NAME INPUT_BYTES OUTPUT_TO_CLEAR INPUT COMMAND...: runs COMMAND
# $reps times and records the best wall time and the largest peak memory.
# INPUT (a file or a folder) is read just before every run: this machine
# may page out file data that has not been read for a while, and every tool
# is to find its input in the page cache. (The runs of one command follow
# each other: here the first run after another command's output is
# removed can be much slower, whatever the command.)
declare -A rate rss
order=()
measure() {
    local name=$1 bytes=$2 output=$3 input=$4
    shift 4
    local best_ns=0 peak_kb=0
    for ((r = 0; r < reps; r++)); do
        rm -rf "$output"
        [[ $output == */ ]] && mkdir -p "$output"
        find "$input" -type f -exec cat {} + > /dev/null
        sync
        local start end kb
        start=$(date +%s%N)
        /usr/bin/time -f %M -o "$work/rss" "$@"
        end=$(date +%s%N)
        kb=$(tail -n 1 "$work/rss")
        if ((kb > peak_kb)); then peak_kb=$kb; fi
        local ns=$((end - start))
        if ((best_ns == 0 || ns < best_ns)); then best_ns=$ns; fi
    done
    rm -rf "$output"
    rate[$name]=$(awk -v b="$bytes" -v ns="$best_ns" 'BEGIN { printf "%.1f", b / 1e6 / (ns / 1e9) }')
    rss[$name]=$peak_kb
    order+=("$name")
}

# measure_korvane NAME INPUT_BYTES CHOICE INPUT: the same for the
# interactive program in tmux, converting INPUT (a file in $work, its name
# typed in capitals) to KORVANE.OUT.
measure_korvane() {
    local name=$1 bytes=$2 choice=$3 input=$4
    local best_s=0 peak_kb=0 r kb s
    for ((r = 0; r < reps; r++)); do
        rm -f "$work/KORVANE.OUT"
        cat "$work/$input" > /dev/null
        sync
        read -r kb s < <(bash "$here/korvane_in_tmux.sh" "$interactive" "$work" "$choice" \
            "${input^^}" KORVANE.OUT)
        if ((kb > peak_kb)); then peak_kb=$kb; fi
        if awk -v s="$s" -v b="$best_s" 'BEGIN { exit !(b == 0 || s < b) }'; then best_s=$s; fi
    done
    rm -f "$work/KORVANE.OUT"
    rate[$name]=$(awk -v b="$bytes" -v s="$best_s" 'BEGIN { printf "%.1f", (s > 0 ? b / 1e6 / s : 0) }')
    rss[$name]=$peak_kb
    order+=("$name")
}

out=$work/out

measure "cp prose" "$size" "$out" "$work/prose.txt" cp "$work/prose.txt" "$out"
measure "korvane dos->wordstar" "$size" "$out" "$work/prose.txt" "$convert" -q --to wordstar -o "$out" "$work/prose.txt"
if command -v unix2dos > /dev/null; then
    measure "unix2dos -n" "$size" "$out" "$work/prose.txt" unix2dos -q -n "$work/prose.txt" "$out"
else
    echo "note: unix2dos not installed (package dos2unix): its row is left out"
fi
measure "tr -d '\\r'" "$size" "$out" "$work/prose.txt" sh -c 'tr -d "\r" < "$1" > "$2"' tr "$work/prose.txt" "$out"

measure "cp document" "$size" "$out" "$work/document.ws" cp "$work/document.ws" "$out"
measure "korvane wordstar->ventura" "$size" "$out" "$work/document.ws" "$convert" -q --to ventura -o "$out" "$work/document.ws"
measure "tr high bit off" "$size" "$out" "$work/document.ws" sh -c 'tr "\200-\377" "\000-\177" < "$1" > "$2"' tr "$work/document.ws" "$out"
for target in text markdown html rtf; do
    measure "korvane wordstar->$target" "$size" "$out" "$work/document.ws" "$convert" -q --to $target -o "$out" "$work/document.ws"
    if [[ -n $baseline ]]; then
        measure "before: wordstar->$target" "$size" "$out" "$work/document.ws" "$baseline/korvane-convert" -q --to $target -o "$out" "$work/document.ws"
    fi
done
measure "cp office document" "$office_size" "$out" "$work/office.ws" cp "$work/office.ws" "$out"
measure "korvane wordstar->docx" "$office_size" "$out" "$work/office.ws" "$convert" -q --to docx -o "$out" "$work/office.ws"
measure "korvane wordstar->odt" "$office_size" "$out" "$work/office.ws" "$convert" -q --to odt -o "$out" "$work/office.ws"
measure "korvane wordstar->printed" "$office_size" "$out" "$work/office.ws" "$convert" -q --to printed -o "$out" "$work/office.ws"
measure "korvane dos->ws, one line" "$size" "$out" "$work/oneline.txt" "$convert" -q --to wordstar -o "$out" "$work/oneline.txt"
measure "korvane ws->vp, one line" "$size" "$out" "$work/oneline.ws" "$convert" -q --to ventura -o "$out" "$work/oneline.ws"

if [[ -x $interactive ]] && command -v tmux > /dev/null; then
    measure_korvane "interactive dos->ws" "$size" 1 prose.txt
    measure_korvane "interactive ws->vp" "$size" 2 document.ws
    measure_korvane "interactive dos->ws, one line" "$size" 1 oneline.txt
    measure_korvane "interactive ws->vp, one line" "$size" 2 oneline.ws
else
    echo "note: korvane or tmux missing: the interactive rows are left out"
fi

measure "cp -r folder" "$size" "$out" "$work/folder" cp -r "$work/folder" "$out"
measure "cp folder, -P $cores" "$size" "$out/" "$work/folder" sh -c \
    'find "$1" -type f -print0 | xargs -0 -P "$3" -n "$4" cp -t "$2"' \
    cp "$work/folder" "$out" "$cores" $(((files + cores - 1) / cores))
measure "korvane folder -j 1" "$size" "$out/" "$work/folder" "$convert" -q --to wordstar -j 1 -d "$out" "$work/folder"/*
measure "korvane folder -j $cores" "$size" "$out/" "$work/folder" "$convert" -q --to wordstar -j "$cores" -d "$out" "$work/folder"/*

# An archive of many small documents: the cost of going from file to file.
measure "cp -r archive" "$archive_bytes" "$out" "$work/archive" cp -r "$work/archive" "$out"
measure "korvane archive" "$archive_bytes" "$out/" "$work/archive" "$convert" -q --to wordstar -d "$out" "$work/archive"/*
measure "korvane archive -j 1" "$archive_bytes" "$out/" "$work/archive" "$convert" -q --to wordstar -j 1 -d "$out" "$work/archive"/*
# A tree of WordStar documents of real sizes to each modern target, on one
# core and on all of them.
measure "cp -r documents" "$documents_bytes" "$out" "$work/documents" cp -r "$work/documents" "$out"
for target in text markdown html; do
    for jobs in "-j 1" ""; do
        measure "korvane documents to $target${jobs:+ $jobs}" "$documents_bytes" "$out/" "$work/documents" "$convert" -q --to $target $jobs -d "$out" -r "$work/documents"
        if [[ -n $baseline ]]; then
            measure "before: documents to $target${jobs:+ $jobs}" "$documents_bytes" "$out/" "$work/documents" "$baseline/korvane-convert" -q --to $target $jobs -d "$out" -r "$work/documents"
        fi
    done
done
# What each file is, one JSON line a file, read but not converted.
measure "korvane --info archive" "$archive_bytes" "$out" "$work/archive" sh -c \
    '"$1" --info -r "$2" > "$3"' info "$convert" "$work/archive" "$out"
measure "korvane --info archive -j 1" "$archive_bytes" "$out" "$work/archive" sh -c \
    '"$1" --info -j 1 -r "$2" > "$3"' info "$convert" "$work/archive" "$out"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

printf '\n%-40s %10s %8s %10s\n' "command" "MB/s" "x cp" "peak MiB"
for name in "${order[@]}"; do
    case $name in
    *"documents"*) reference=${rate["cp -r documents"]} ;;
    *"folder"*) reference=${rate["cp -r folder"]} ;;
    *"archive"*) reference=${rate["cp -r archive"]} ;;
    *"->docx" | *"->odt" | *"->printed" | "cp office document") reference=${rate["cp office document"]} ;;
    *ventura* | *"wordstar->"* | *"ws->vp"* | "tr high bit off" | "cp document" | "before: wordstar->"*) reference=${rate["cp document"]} ;;
    *) reference=${rate["cp prose"]} ;;
    esac
    printf '%-40s %10s %8s %10s\n' "$name" "${rate[$name]}" "$(ratio "${rate[$name]}" "$reference")" "$(mib "${rss[$name]}")"
done

# The targets. Each line only reports: a missed target fails nothing.
check() {
    local what=$1 value=$2 goal=$3
    local verdict
    verdict=$(awk -v v="$value" -v g="$goal" 'BEGIN { print ((v >= g) ? "met" : "MISSED") }')
    printf '%-58s %8s >= %-8s %s\n' "$what" "$value" "$goal" "$verdict"
}
echo
dos=$(ratio "${rate["korvane dos->wordstar"]}" "${rate["cp prose"]}")
ws=$(ratio "${rate["korvane wordstar->ventura"]}" "${rate["cp document"]}")
check "dos->wordstar, x cp" "$dos" 0.55
check "wordstar->ventura, x cp" "$ws" 0.40
for target in text markdown html rtf; do
    check "wordstar->$target, x cp" "$(ratio "${rate["korvane wordstar->$target"]}" "${rate["cp document"]}")" 0.25
done
check "wordstar->docx (${office_mib} MiB), x cp" "$(ratio "${rate["korvane wordstar->docx"]}" "${rate["cp office document"]}")" 0.10
check "wordstar->odt (${office_mib} MiB), x cp" "$(ratio "${rate["korvane wordstar->odt"]}" "${rate["cp office document"]}")" 0.10
check "wordstar->printed (${office_mib} MiB), x cp" "$(ratio "${rate["korvane wordstar->printed"]}" "${rate["cp office document"]}")" 0.25
# The folder holds DOS text: its ceiling on all cores is that many times the
# rate of the same conversion of one large file on one core (what the
# conversion itself costs, without the cost of going from file to file),
# unless the disk cannot take even a parallel cp that fast.
single=${rate["korvane dos->wordstar"]}
ceiling=$(awk -v s="$single" -v c="$cores" -v p="${rate["cp folder, -P $cores"]}" \
    'BEGIN { x = s * c; printf "%.1f", (x < p ? x : p) }')
check "folder -j $cores, x min($cores x one file, parallel cp) = $ceiling MB/s" \
    "$(ratio "${rate["korvane folder -j $cores"]}" "$ceiling")" 0.70
# Times, not rates: the archive takes no longer than cp takes to copy it.
time_check() {
    local what=$1 value=$2 goal=$3
    local verdict
    verdict=$(awk -v v="$value" -v g="$goal" 'BEGIN { print ((v <= g) ? "met" : "MISSED") }')
    printf '%-58s %8s <= %-8s %s\n' "$what" "$value" "$goal" "$verdict"
}
time_check "archive of $archive_files files, default -j: time x cp" \
    "$(ratio "${rate["cp -r archive"]}" "${rate["korvane archive"]}")" 1.00
time_check "archive of $archive_files files, -j 1: time x cp" \
    "$(ratio "${rate["cp -r archive"]}" "${rate["korvane archive -j 1"]}")" 1.50
time_check "--info over the archive, default -j: time x cp" \
    "$(ratio "${rate["cp -r archive"]}" "${rate["korvane --info archive"]}")" 1.00
for target in text markdown html; do
    time_check "$documents documents to $target, -j 1: time x cp -r" \
        "$(ratio "${rate["cp -r documents"]}" "${rate["korvane documents to $target -j 1"]}")" 1.50
    time_check "$documents documents to $target, default -j: time x cp -r" \
        "$(ratio "${rate["cp -r documents"]}" "${rate["korvane documents to $target"]}")" 1.00
done
per_worker=$(awk -v kb="${rss["korvane folder -j $cores"]}" -v c="$cores" 'BEGIN { printf "%.1f", kb / 1024 / c }')
# Every conversion of one file, by either program, on every input. (The
# folder and archive runs also hold the plan of all their files, some
# hundreds of bytes a file: the folder is judged per worker below.)
worst_kb=0
worst_name=
for name in "${order[@]}"; do
    case $name in
    korvane*folder* | korvane*archive* | korvane*documents* | before:* | cp* | unix2dos* | tr*) continue ;;
    esac
    if ((rss[$name] > worst_kb)); then worst_kb=${rss[$name]} worst_name=$name; fi
done
worst_single=$(mib "$worst_kb")
# One worker through the tree of documents, the plan of its files beside it.
documents_kb=0
for target in text markdown html; do
    kb=${rss["korvane documents to $target -j 1"]}
    if ((kb > documents_kb)); then documents_kb=$kb; fi
done
awk -v w="$per_worker" -v s="$worst_single" -v n="$worst_name" -v d="$(mib "$documents_kb")" 'BEGIN {
    printf "%-58s %8s MiB %s\n", "peak memory, one file, worst: " n, s, ((s < 8) ? "met (< 8)" : "MISSED (>= 8)")
    printf "%-58s %8s MiB %s\n", "peak memory per worker, folder on all cores", w, ((w < 8) ? "met (< 8)" : "MISSED (>= 8)")
    printf "%-58s %8s MiB %s\n", "peak memory, documents -j 1, worst target", d, ((d < 8) ? "met (< 8)" : "MISSED (>= 8)")
}'
