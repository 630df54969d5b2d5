#!/usr/bin/env bash
# README.md names exactly the packages that .ci/install-deps installs.
. "$(dirname "$0")/lib.sh"

script=$(sed -n '/^apt-get install/,/^[^ ]/p' "$KORVANE_SOURCE/.ci/install-deps" |
    tr ' \\' '\n\n' | grep -v -e '^$' -e '^-' -e '^apt-get$' -e '^install$' | sort)
readme=$(sed -n '/installs these packages:/,/^$/p' "$KORVANE_SOURCE/README.md" |
    tr '\n' ' ' | sed 's/.*installs these packages://; s/\. *$//' |
    tr ',' '\n' | sed 's/^ *//; s/ *$//' | grep -v '^$' | sort)

[ -n "$script" ] || fail "no packages found in .ci/install-deps"
expect_equal "packages of .ci/install-deps and README.md" "$script" "$readme"
grep -qx make <<<"$script" || fail "make is not among the packages"
finish
