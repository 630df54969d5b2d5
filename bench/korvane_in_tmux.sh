#!/usr/bin/env bash
# One conversion by the interactive program, typed at it in an 80 x 25 tmux
# window as a user would, with its peak memory taken by /usr/bin/time.
#
#   bash bench/korvane_in_tmux.sh KORVANE DIR CHOICE INPUT OUTPUT
#
# DIR is the directory korvane runs in (its drive C:), CHOICE the menu
# answer (1 or 2), INPUT and OUTPUT the names typed at the two questions.
# Prints the peak resident set size in KiB and the seconds from the output
# name's Enter to "Done!" (to the 0.02 s at which the screen is looked at).
# Exits non-zero when a screen does not come within the time limit.
set -euo pipefail

korvane=$(realpath "$1")
dir=$2
choice=$3
input=$4
output=$5
limit_s=${KORVANE_TMUX_LIMIT:-600}

socket=korvane-bench-$$
report=$(mktemp "${TMPDIR:-/tmp}/korvane-bench-rss.XXXXXX")
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tmux_ kill-server 2> /dev/null || true
    rm -f "$report" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
}
trap cleanup EXIT

tmux_ start-server \; set-option -g status off \; \
    new-session -d -x 80 -y 25 -c "$dir" -e LANG=C.UTF-8 -- \
    /usr/bin/time -f %M -o "$report" "$korvane"

# Polls the screen for a text, with the time limit.
wait_for() {
    local deadline=$((SECONDS + limit_s))
    until tmux_ capture-pane -p | grep -qF -- "$1"; do
        if ((SECONDS > deadline)); then
            echo "korvane_in_tmux: no \"$1\" within $limit_s s; the screen:" >&2
            tmux_ capture-pane -p >&2
            return 1
        fi
        sleep 0.02
    done
}

wait_for "Choose:"
tmux_ send-keys "$choice" Enter
wait_for "file to convert:"
tmux_ send-keys "$input" Enter
wait_for "Convert to file:"
start=$(date +%s%N)
tmux_ send-keys "$output" Enter
wait_for "Done!"
end=$(date +%s%N)
tmux_ send-keys X Enter
# /usr/bin/time writes its figure when korvane has ended.
deadline=$((SECONDS + 30))
until [[ -s $report ]]; do
    if ((SECONDS > deadline)); then
        echo "korvane_in_tmux: korvane did not end after X" >&2
        exit 1
    fi
    sleep 0.02
done
echo "$(tail -n 1 "$report") $(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')"
