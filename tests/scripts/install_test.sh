#!/usr/bin/env bash
# make install's step into a prefix of one's own: the two programs and the
# PDF writer's module stripped, both manual pages, the bash completion, the copyright file and the
# changelog, and nothing else; the installed programs run. Then the Debian
# package of the same files, which lintian passes where it is installed.
. "$(dirname "$0")/lib.sh"
: "${KORVANE_VERSION:?}"

expected='bin/korvane
bin/korvane-convert
lib/korvane/modules/korvane-pdf.so
share/bash-completion/completions/korvane-convert
share/doc/korvane/changelog.gz
share/doc/korvane/copyright
share/man/man1/korvane-convert.1.gz
share/man/man1/korvane.1.gz'

prefix=$scratch/prefix
cmake --install "$KORVANE_BUILD" --prefix "$prefix" --strip >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
expect_equal "installed files" "$expected" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
command -v readelf >/dev/null || fail "readelf is missing (package binutils)"
for program in korvane korvane-convert; do
    sections=$(readelf -SW "$prefix/bin/$program" 2>/dev/null)
    grep -q '\.symtab' <<<"$sections" && fail "$program is installed with its symbol table (not stripped)"
    grep -q '\.comment' <<<"$sections" && fail "$program is installed with the compilers' notes (.comment)"
    expect_equal "installed $program --version" "$program $KORVANE_VERSION" \
        "$("$prefix/bin/$program" --version | head -n 1)"
done
sections=$(readelf -SW "$prefix/lib/korvane/modules/korvane-pdf.so" 2>/dev/null)
grep -q '\.symtab' <<<"$sections" && fail "korvane-pdf.so is installed with its symbol table"
# The PDF's libraries are the module's alone: a program that writes no PDF
# does not load them (they would double its memory).
for program in korvane korvane-convert; do
    readelf -dW "$prefix/bin/$program" | grep -q 'NEEDED.*\(cairo\|pango\)' &&
        fail "$program needs cairo or pango itself"
done
# The installed korvane-convert finds the installed module for a PDF.
printf 'Hello\r\n' >"$scratch/HELLO.WS"
"$prefix/bin/korvane-convert" --to pdf -o "$scratch/hello.pdf" "$scratch/HELLO.WS" ||
    fail "the installed korvane-convert wrote no PDF"
expect_equal "installed PDF's start" "%PDF-" "$(head -c 5 "$scratch/hello.pdf")"
cmp -s "$prefix/share/bash-completion/completions/korvane-convert" \
    "$KORVANE_SOURCE/completion/korvane-convert" || fail "the completion installed differs"

# The copyright file, in Debian's machine-readable form: the holder and the
# terms of LICENSE, each line of the terms indented, an empty one as " .".
copyright=$prefix/share/doc/korvane/copyright
expect_equal "copyright format" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$(head -n 1 "$copyright")"
expect_equal "copyright holder" "$(sed -n 's/^Copyright (c) //p' "$KORVANE_SOURCE/LICENSE")" \
    "$(sed -n 's/^Copyright: //p' "$copyright")"
expect_equal "licence terms" \
    "$(sed -n '/^Permission is hereby granted/,$p' "$KORVANE_SOURCE/LICENSE")" \
    "$(sed -n '/^License: Expat$/,$p' "$copyright" | sed '1d; s/^ //; s/^\.$//')"

# The changelog: compressed with gzip -9 and neither a name nor a time kept,
# so that two builds give the same bytes; its newest entry is this version.
changelog=$prefix/share/doc/korvane/changelog.gz
zcat "$changelog" | cmp -s - "$KORVANE_SOURCE/packaging/changelog" ||
    fail "changelog.gz does not hold packaging/changelog"
expect_equal "changelog.gz header (flags, time, extra flags)" "00 00000000 02" \
    "$(od -An -tx1 -j3 -N6 "$changelog" | tr -d ' \n' | sed 's/^\(..\)\(........\)\(..\)$/\1 \2 \3/')"
expect_equal "newest changelog entry" "korvane ($KORVANE_VERSION)" \
    "$(zcat "$changelog" | head -n 1 | cut -d ' ' -f 1-2)"
if command -v dpkg-parsechangelog >/dev/null; then
    expect_equal "changelog version (dpkg-parsechangelog)" "$KORVANE_VERSION" \
        "$(dpkg-parsechangelog -l "$KORVANE_SOURCE/packaging/changelog" -S Version 2>&1)"
fi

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
    if command -v lintian >/dev/null; then
        # No error and no warning (.ci/package-check shows the other tags).
        expect_equal "lintian's errors and warnings on the package" "" \
            "$(lintian "$deb" 2>&1 | grep '^[EW]: ')"
    else
        echo "lintian is missing (.ci/install-deps installs it): the package is not linted"
    fi
fi
finish
