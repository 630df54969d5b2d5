#!/usr/bin/env bash
# All benchmarks in one run:  make bench  (or  bash bench/run.sh BUILD_DIR [SIZE_MIB]).
# SIZE_MIB (default 1024) is the size of the generated inputs; 64 is a quick
# smoke run. Each benchmark prints its figures beside cp (and for the
# conversions unix2dos -n and tr) of the same data in the same run, as ratios.
set -euo pipefail
build=${1:-build}
size_mib=${2:-1024}
size=$((size_mib * 1024 * 1024))
here=$(cd "$(dirname "$0")" && pwd)

echo "== record files (128-byte records over the host disk)"
"$build/record_file_bench" "$size"
if [[ -x $build/file_slots_bench ]]; then
    echo
    echo "== file slots (line read and one-byte reads)"
    "$build/file_slots_bench" "$size"
fi
if [[ -x $build/pdf_pages_bench ]]; then
    echo
    echo "== PDF pages (the PDF writer alone, beside cp of the pages' text)"
    "$build/pdf_pages_bench" 2000
fi
echo
echo "== conversions (korvane-convert, and the interactive korvane in tmux)"
bash "$here/batch_bench.sh" "$build" "$size_mib"
