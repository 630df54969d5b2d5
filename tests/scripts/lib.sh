# Shared by the shell tests: the paths CMake hands them, a scratch folder,
# and checks that report a failure and carry on, so that one run names every
# broken case. Each test ends with `finish`.
set -u
: "${KORVANE_SOURCE:?}" "${KORVANE_BUILD:?}"

failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvane-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    if [ "$2" != "$3" ]; then
        fail "$1: expected [$2], got [$3]"
    fi
}

# skip REASON: the test cannot run here (status 77 tells ctest).
skip() {
    echo "SKIP: $*"
    exit 77
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
