#!/usr/bin/env bash
# The bash completion of korvane-convert against the built program: every
# option of its --help is offered and every option offered is one it takes;
# the conversions after --to; directories after -d; files elsewhere.
. "$(dirname "$0")/lib.sh"
: "${KORVANE_CONVERT:?}"
. "$KORVANE_SOURCE/completion/korvane-convert"

# offered WORD...: what completing the last WORD offers, one per line, sorted.
offered() {
    COMP_WORDS=("$KORVANE_CONVERT" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _korvane_convert
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# The options as a reader finds them in --help: the words that begin with
# "-" on its indented lines.
in_help=$("$KORVANE_CONVERT" --help | grep -E '^[[:space:]]+-' |
    grep -oE '(^|[[:space:],])--?[A-Za-z][A-Za-z-]*' | tr -d ' ,' | sort -u)
options=$(offered - | sed "s/=$//")
[ -n "$in_help" ] || fail "no options found in --help"
for option in $in_help; do
    grep -qx -- "$option" <<<"$options" || fail "--help has $option, the completion does not offer it"
done
for option in $options; do
    "$KORVANE_CONVERT" "$option" </dev/null >/dev/null 2>"$scratch/err"
    grep -q unrecognised "$scratch/err" && fail "the completion offers $option, which is refused"
done
expect_equal "options after --" "$(grep -- "^--" <<<"$options")" "$(offered -- | sed "s/=$//")"
expect_equal "a value joined with =" "--output=" "$(offered --outp)"
expect_equal "the options of archive runs" "--include=" "$(offered --inc)"
expect_equal "--exclude" "--exclude=" "$(offered --exc)"
expect_equal "two --keep- options" "$(printf '%s\n' --keep-extension --keep-toggles)" "$(offered --keep-)"
expect_equal "-n and -u" "$(printf '%s\n' --no-clobber --update)" "$(offered --no-c; offered --upd)"
for letter in -n -u; do
    grep -qx -- "$letter" <<<"$options" || fail "the completion does not offer $letter"
done

conversions=$(offered --to '')
for word in wordstar ventura text markdown html rtf printed pdf; do
    grep -qx "$word" <<<"$conversions" || fail "--to does not offer $word"
done
for word in $conversions; do
    "$KORVANE_CONVERT" --to "$word" </dev/null >/dev/null 2>"$scratch/err"
    grep -q "unknown conversion" "$scratch/err" && fail "--to offers $word, which is refused"
done
expect_equal "--to=, broken at =" "$conversions" "$(offered --to = '')"
expect_equal "--to=v, one word" "--to=ventura" "$(offered --to=v)"
expect_equal "the papers after --paper" "$(printf '%s\n' a4 letter)" "$(offered --paper '')"
expect_equal "--paper=l, one word" "--paper=letter" "$(offered --paper=l)"

mkdir "$scratch/files" && cd "$scratch/files" && mkdir folder && touch 'a report.txt' NOTES.WS -- -dash.ws
all_files=$(printf '%s\n' -dash.ws NOTES.WS 'a report.txt' folder | sort)
expect_equal "files for -o" "$all_files" "$(offered --to ventura -o '')"
expect_equal "files for --output=" "$all_files" "$(offered --to ventura --output = '')"
expect_equal "directories for -d" folder "$(offered --to ventura -d '')"
expect_equal "directories for --directory=f" folder "$(offered --directory = f)"
expect_equal "input files" "$all_files" "$(offered --to wordstar -d folder '')"
expect_equal "no guess for -j" "" "$(offered -j '')"
expect_equal "no guess for a pattern" "" "$(offered -r --include = '')"
expect_equal "files after a flag" "$all_files" "$(offered -d folder --keep-extension '')"
expect_equal "a name after -- that begins with -" -dash.ws "$(offered -d folder -- -)"
cd - >/dev/null
finish
