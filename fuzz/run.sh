#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time on a
# scratch copy of its seed corpus; the committed corpus never grows.
#
#   fuzz/run.sh [seconds per target]      default 60
#
# Targets run side by side, as many at once as there are cores. Prints the
# executions and time of each target, and exits non-zero when any target
# crashed, found a mismatch or hung. The input that did it is kept in
# build-fuzz/fuzz-failures/ and printed as decimal byte codes.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: fuzz/run.sh [seconds per target]" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
targets=()
for src in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$src" .cpp)")
done
cmake --build "$build" --target "${targets[@]}"

# Input sizes that reach what each target is about: answers are at most
# 255 bytes, files need several records and lines longer than 255 bytes,
# the document reader's text runs end every 16 KiB of text. An input
# longer than this is cut to it, seeds too.
max_len() {
  case $1 in
    name_rules_fuzz) echo 64 ;;
    numeric_fuzz | answer_fuzz) echo 300 ;;
    line_editor_fuzz) echo 1200 ;;
    host_disk_fuzz) echo 600 ;;
    modern_reader_fuzz) echo 40960 ;;
    *) echo 8192 ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures="$build/fuzz-failures"
rm -rf "$failures"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

run_one() {
  local t=$1 dir="$scratch/$1"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$t"/* "$dir/corpus/"
  local start=$SECONDS rc=0
  "$build/$t" -max_total_time="$seconds" -timeout=25 -max_len="$(max_len "$t")" \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" \
    >"$dir/log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - start))" >"$dir/result"
}

jobs_at_once=$(nproc 2>/dev/null || echo 2)
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs_at_once)); do wait -n || true; done
  run_one "$t" &
done
wait

passed=0
failed=0
for t in "${targets[@]}"; do
  dir="$scratch/$t"
  rc=1 took=?
  [[ -s $dir/result ]] && read -r rc took <"$dir/result"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  if ((rc == 0)); then
    passed=$((passed + 1))
    printf '%-28s ok      %10s runs in %4s s (%s/s)\n' "$t" "${runs:-?}" "$took" "${rate:-?}"
  else
    failed=$((failed + 1))
    printf '%-28s FAILED  %10s runs in %4s s (exit %s)\n' "$t" "${runs:-?}" "$took" "$rc"
    echo "---- $t: end of its log"
    grep -v '^#[0-9]' "$dir/log" | tail -40
    mkdir -p "$failures/$t"
    for input in "$dir"/artifacts/*; do
      [[ -e $input ]] || continue
      cp "$input" "$failures/$t/"
      echo "---- input $(basename "$input") ($(stat -c %s "$input") bytes), kept in $failures/$t/:"
      od -An -v -tu1 "$input" | tr -s ' \n' ' ' | cut -c1-2000
      echo
    done
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
