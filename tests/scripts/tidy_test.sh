#!/usr/bin/env bash
# .ci/check-tidy (which CI runs over the changed C++ files) fails on a
# warning and passes a clean file: a function body of 60 lines passes, one of
# 61 fails, naming the function; a bugprone finding fails too.
. "$(dirname "$0")/lib.sh"

command -v clang-tidy-14 >/dev/null || command -v clang-tidy >/dev/null ||
    skip "clang-tidy is not installed"

# A folder of its own with the root checks and a compile database for it.
cp "$KORVANE_SOURCE/.clang-tidy" "$scratch/.clang-tidy"
# body LINES: a function LINES lines long after the line of its opening brace
# (what clang-tidy counts).
body() {
    echo "int counted(int x) {"
    for _ in $(seq 3 "$1"); do echo "    x = x * 3 + 1;"; done
    echo "    return x;"
    echo "}"
}
body 60 >"$scratch/sixty.cpp"
body 61 >"$scratch/sixty_one.cpp"
printf '%s\n' '#include <cstddef>' \
    'std::size_t widened(int a, int b) { return a * b; }' >"$scratch/widened.cpp"
{
    echo "["
    sep=""
    for f in sixty sixty_one widened; do
        printf '%s{"directory": "%s", "command": "c++ -std=c++20 -c %s.cpp", "file": "%s/%s.cpp"}\n' \
            "$sep" "$scratch" "$f" "$scratch" "$f"
        sep=","
    done
    echo "]"
} >"$scratch/compile_commands.json"

check() {  # check FILE EXPECTED_STATUS TEXT_IN_OUTPUT
    local out status=0
    out=$(BUILD="$scratch" sh "$KORVANE_SOURCE/.ci/check-tidy" "$scratch/$1" 2>&1) || status=$?
    expect_equal "status for $1" "$2" "$status"
    grep -q -- "$3" <<<"$out" || fail "$1: no '$3' in: $out"
}
check sixty.cpp 0 "1 C++ files without a warning"
check sixty_one.cpp 1 "function 'counted' exceeds"
check widened.cpp 1 "bugprone-implicit-widening-of-multiplication-result"
finish
