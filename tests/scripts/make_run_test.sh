#!/usr/bin/env bash
# make run as a newcomer meets it, in tmux at 80 x 25: korvane starts in the
# demo folder, whose listing shows the sample documents; with DIR= it starts
# in that folder instead. The demo folder is made in a scratch place (DEMO=)
# so that the one in the build directory is left as its user left it.
. "$(dirname "$0")/lib.sh"
command -v tmux >/dev/null || { fail "tmux is missing (.ci/install-deps installs it)"; finish; }
command -v make >/dev/null || { fail "make is missing (.ci/install-deps installs it)"; finish; }
# Not the jobserver of a make that runs these tests.
unset MAKEFLAGS MAKELEVEL MFLAGS

socket=korvane-make-run-$$
export TMUX_TMPDIR=$scratch
term=screen-256color
infocmp tmux-256color >/dev/null 2>&1 && term=tmux-256color
pane() { tmux -L "$socket" -f /dev/null capture-pane -p -t run 2>/dev/null; }
keys() { tmux -L "$socket" -f /dev/null send-keys -t run "$@"; }

# wait_for TEXT: polls the screen for TEXT, for at most 60 seconds.
wait_for() {
    local i
    for ((i = 0; i < 600; i++)); do
        pane | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    fail "the screen never showed [$1]; it shows:"
    pane >&2
    return 1
}

# listing_of ARGS...: starts make run ARGS, answers 1 and ?, prints the
# screen with the listing, and ends korvane with X.
listing_of() {
    tmux -L "$socket" -f /dev/null new-session -d -s run -x 80 -y 25 \
        env TERM="$term" LANG=C.UTF-8 make -C "$KORVANE_SOURCE" BUILD="$KORVANE_BUILD" run "$@"
    tmux -L "$socket" -f /dev/null set-option -t run remain-on-exit on >/dev/null
    wait_for "Choose:" || return
    keys 1 Enter
    wait_for "file to convert:" || return
    keys '?' Enter
    wait_for "file to convert:" && sleep 0.2
    pane
    keys Enter
    wait_for "Choose:" && keys X Enter
    for ((i = 0; i < 100; i++)); do
        [ "$(tmux -L "$socket" -f /dev/null display-message -p -t run '#{pane_dead}')" = 1 ] && break
        sleep 0.1
    done
    tmux -L "$socket" -f /dev/null kill-server
}

demo=$scratch/demo
screen=$(listing_of DEMO="$demo")
for name in PROJ-ASC.TXT "PROJECT .WS" "SAMPLE  .WS" "BOLD    .WS"; do
    grep -qF -- "$name" <<<"$screen" || fail "the demo listing lacks [$name]: $screen"
done
expect_equal "the demo folder" \
    "$(cd "$KORVANE_SOURCE/tests/fixtures/corpus" && ls -- *.WS *.TXT)" "$(cd "$demo" && ls)"

own=$scratch/own
mkdir "$own" && printf 'Mine\r\n' >"$own/LETTER.TXT"
screen=$(listing_of DEMO="$demo" DIR="$own")
grep -qF "LETTER  .TXT" <<<"$screen" || fail "make run DIR= does not start in that folder: $screen"
grep -qF ".WS" <<<"$screen" && fail "make run DIR= lists the sample documents: $screen"
finish
