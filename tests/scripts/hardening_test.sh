#!/usr/bin/env bash
# Both programs are built hardened, as read off the binaries themselves: a
# position-independent executable, full RELRO (a read-only relocation segment
# and every symbol bound at start), and, outside the sanitizer builds, the
# stack protector and in an optimised build the fortified variants of the C
# library's calls (_FORTIFY_SOURCE=2).
. "$(dirname "$0")/lib.sh"
: "${KORVANE:?}" "${KORVANE_CONVERT:?}" "${KORVANE_HARDENING:?}"
: "${KORVANE_STACK_PROTECTOR:?}" "${KORVANE_FORTIFIED:?}"
[ "$KORVANE_HARDENING" = ON ] || skip "configured with -DKORVANE_HARDENING=OFF"
command -v readelf >/dev/null || skip "readelf is missing (package binutils)"

for program in "$KORVANE" "$KORVANE_CONVERT"; do
    name=$(basename "$program")
    header=$(readelf -hW "$program")
    dynamic=$(readelf -dW "$program")
    segments=$(readelf -lW "$program")
    imports=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')

    grep -q 'Type: *DYN' <<<"$header" || fail "$name is not position-independent: $(grep Type: <<<"$header")"
    grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name has no PIE flag"
    grep -q 'GNU_RELRO' <<<"$segments" || fail "$name has no RELRO segment (-z relro)"
    grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" ||
        fail "$name does not bind its symbols at start (-z now)"
    if [ "$KORVANE_STACK_PROTECTOR" = ON ]; then
        grep -qx '__stack_chk_fail' <<<"$imports" || fail "$name has no stack protector"
    fi
    if [ "$KORVANE_FORTIFIED" = ON ]; then
        grep -qE '^__[a-z_]+_chk$' <<<"$imports" ||
            fail "$name calls no fortified function (_FORTIFY_SOURCE)"
    fi
done
finish
