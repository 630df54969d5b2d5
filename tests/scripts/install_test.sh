#!/usr/bin/env bash
# make install's step into a prefix of one's own: the two programs stripped,
# both manual pages and the bash completion, and nothing else; the installed
# programs run. Then the Debian package of the same files.
. "$(dirname "$0")/lib.sh"
: "${KORVANE_VERSION:?}"

expected='bin/korvane
bin/korvane-convert
share/bash-completion/completions/korvane-convert
share/man/man1/korvane-convert.1.gz
share/man/man1/korvane.1.gz'

prefix=$scratch/prefix
cmake --install "$KORVANE_BUILD" --prefix "$prefix" --strip >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
expect_equal "installed files" "$expected" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
command -v readelf >/dev/null || fail "readelf is missing (package binutils)"
for program in korvane korvane-convert; do
    if readelf -S "$prefix/bin/$program" 2>/dev/null | grep -q '\.symtab'; then
        fail "$program is installed with its symbol table (not stripped)"
    fi
    expect_equal "installed $program --version" "$program $KORVANE_VERSION" \
        "$("$prefix/bin/$program" --version)"
done
cmp -s "$prefix/share/bash-completion/completions/korvane-convert" \
    "$KORVANE_SOURCE/completion/korvane-convert" || fail "the completion installed differs"

# The package: the same files under /usr, its name, version and libraries.
command -v dpkg-deb >/dev/null || skip "dpkg-deb is missing"
cpack --config "$KORVANE_BUILD/CPackConfig.cmake" -G DEB -B "$scratch/package" \
    >"$scratch/cpack.log" 2>&1 || fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/korvane_"$KORVANE_VERSION"_*.deb 2>/dev/null)
if [ -z "$deb" ]; then
    fail "no korvane_${KORVANE_VERSION}_*.deb was made: $(ls "$scratch/package")"
else
    echo "Package contents:"
    dpkg-deb -c "$deb"
    expect_equal "files of the package" "$(sed 's|^|usr/|' <<<"$expected")" \
        "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)"
    expect_equal "package name" korvane "$(dpkg-deb -f "$deb" Package)"
    expect_equal "package version" "$KORVANE_VERSION" "$(dpkg-deb -f "$deb" Version)"
    dpkg-deb -f "$deb" Depends | grep -q libncursesw6 || fail "the package does not depend on libncursesw6"
fi
finish
