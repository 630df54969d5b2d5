#!/usr/bin/env bash
# The unit tests under AddressSanitizer (with leak detection) and
# UndefinedBehaviorSanitizer, in their own build directory build-asan.
# Any sanitizer report fails the test that caused it, and so this script.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
jobs=$(nproc 2>/dev/null || echo 2)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_SANITIZE=ON -DKORVANE_TESTS=ON -DKORVANE_BENCH=OFF >/dev/null
cmake --build "$build" --target korvane_tests -j "$jobs"
ctest --test-dir "$build" -L unit -j "$jobs" --output-on-failure --timeout 120
