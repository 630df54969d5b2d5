#!/usr/bin/env bash
# korvane's command line: --help and --version answer and exit 0 without a
# terminal; any other argument is refused with status 2 and a pointer to
# --help. Both programs report the version that CMake holds, with the
# copyright holder of LICENSE and the licence.
. "$(dirname "$0")/lib.sh"
: "${KORVANE:?}" "${KORVANE_CONVERT:?}" "${KORVANE_VERSION:?}"

# run ARGS...: korvane with no environment (so no terminal it could use) and
# no input; sets status, out and err.
run() {
    env -i "$KORVANE" "$@" </dev/null >"$scratch/out" 2>"$scratch/err"
    status=$?
    out=$(cat "$scratch/out")
    err=$(cat "$scratch/err")
}

# notice PROGRAM: what PROGRAM --version must print.
holder=$(sed -n 's/^Copyright (c) //p' "$KORVANE_SOURCE/LICENSE")
[ -n "$holder" ] || fail "LICENSE has no 'Copyright (c)' line"
notice() {
    printf '%s\n' "$1 $KORVANE_VERSION" \
        "Copyright (C) $holder." \
        "License MIT: <https://opensource.org/license/mit>." \
        "This is free software: you are free to change and redistribute it." \
        "There is NO WARRANTY, to the extent permitted by law."
}

run --version
expect_equal "--version status" 0 "$status"
expect_equal "--version output" "$(notice korvane)" "$out"
expect_equal "--version errors" "" "$err"

run --help
expect_equal "--help status" 0 "$status"
expect_equal "--help first line" "Usage: korvane" "$(head -n 1 <<<"$out")"
grep -q "use korvane-convert" <<<"$out" || fail "--help does not point at korvane-convert"
expect_equal "--help errors" "" "$err"

refused=(-h -V --Help --helpx --versio --help=x -- - "" REPORT.WS "--help --version")
for case in "${refused[@]}"; do
    read -r -a words <<<"$case"
    [ -z "$case" ] && words=("")
    run "${words[@]}"
    expect_equal "korvane $case: status" 2 "$status"
    expect_equal "korvane $case: message" "korvane: takes no arguments
Try 'korvane --help' for more information." "$err"
    expect_equal "korvane $case: output" "" "$out"
done

# An answer that cannot be written is an error, not a success.
if [ -w /dev/full ]; then
    "$KORVANE" --version >/dev/full 2>"$scratch/err"
    expect_equal "--version to a full device: status" 1 "$?"
    grep -q "^korvane: write error" "$scratch/err" || fail "no write error reported: $(cat "$scratch/err")"
fi

expect_equal "korvane-convert --version" "$(notice korvane-convert)" \
    "$("$KORVANE_CONVERT" --version)"
finish
