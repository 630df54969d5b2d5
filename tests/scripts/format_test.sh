#!/usr/bin/env bash
# Every C++ file of the tree is formatted as the root .clang-format says (.ci/check-format, which CI runs
# too), so that a test run before landing finds what CI would refuse.
. "$(dirname "$0")/lib.sh"

command -v clang-format >/dev/null || skip "clang-format is not installed"
out=$(sh "$KORVANE_SOURCE/.ci/check-format" 2>&1) || fail "$out"
finish
