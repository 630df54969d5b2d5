#!/usr/bin/env bash
# The manual pages as built: lint-clean, with the version from CMake, the
# authors and the copyright holder of LICENSE, and a SEE ALSO that names only
# pages that are installed with them.
. "$(dirname "$0")/lib.sh"
: "${KORVANE_VERSION:?}"
command -v mandoc >/dev/null || { fail "mandoc is missing (.ci/install-deps installs it)"; finish; }

pages=(korvane korvane-convert)
holder=$(sed -n 's/^Copyright (c) //p' "$KORVANE_SOURCE/LICENSE")
for page in "${pages[@]}"; do
    file=$KORVANE_BUILD/man/$page.1
    [ -f "$file" ] || { fail "$file was not built"; continue; }
    expect_equal "mandoc -T lint -W all $page.1" "" "$(mandoc -T lint -W all "$file" 2>&1)"
    expect_equal "$page.1 version" "\"korvane $KORVANE_VERSION\"" \
        "$(sed -n 's/^\.TH [^ ]* 1 [^ ]* \("[^"]*"\).*/\1/p' "$file")"
    grep -q '@[A-Z_]*@' "$file" && fail "$page.1 holds an unfilled @NAME@"
    # Every page that SEE ALSO names is one of ours.
    for named in $(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$file" | grep -oE '^\.BR [a-z\\-]+' |
        sed 's/^\.BR //; s/\\-/-/g'); do
        [[ " ${pages[*]} " == *" $named "* ]] || fail "$page.1 refers to $named(1), which is not installed"
    done
    grep -qx '\.SH AUTHORS' "$file" || fail "$page.1 has no AUTHORS section"
    sed -n '/^\.SH COPYRIGHT/,/^\.SH/p' "$file" | grep -qxF "Copyright \\(co $holder." ||
        fail "$page.1 has no COPYRIGHT section naming $holder"
    zcat "$file.gz" 2>/dev/null | cmp -s - "$file" || fail "$page.1.gz does not hold $page.1"
done

# Every long option that korvane-convert --help lists is described in its page.
if [ -n "${KORVANE_CONVERT:-}" ] && [ -f "$KORVANE_BUILD/man/korvane-convert.1" ]; then
    options=$("$KORVANE_CONVERT" --help | grep -E '^[[:space:]]+-' | grep -oE -- '--[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "no options found in korvane-convert --help"
    for option in $options; do
        grep -qF -- "${option//-/\\-}" "$KORVANE_BUILD/man/korvane-convert.1" ||
            fail "korvane-convert.1 does not describe $option"
    done
fi
finish
