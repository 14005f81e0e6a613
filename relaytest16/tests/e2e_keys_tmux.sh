#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Keys from a real terminal (tmux, 80x25) whose description does not name the keypad's sequences:
# keypad Enter, a UTF-8 character and Ctrl-S each end exactly one wait; flow control is off while
# the program runs and back on after.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
# Named after the scratch folder, a name no other run holds: a server left by a run that was
# killed outlives it, and a name made of the process id meets it again once the id comes back.
socket="rt16-keys-${work##*/}"
t() { tmux -L "$socket" "$@"; }
# The program is ended before the server: a hang-up can leave a sanitizer build spinning in its
# exit-time leak check.
end_panes() {
  for pane in $(t list-panes -a -F '#{pane_pid}' 2>/dev/null); do pkill -KILL -P "$pane" || true; done
}
trap 'end_panes; t kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; t capture-pane -p -t keys || true; exit 1; }
screen() { t capture-pane -p -t keys; }
last_line() { screen | grep -v '^ *$' | tail -1; }
wait_for_last() {  # waits up to 30 s for the last text line to be exactly this
  for _ in $(seq 300); do
    [ "$(last_line)" == "$1" ] && return 0
    sleep 0.1
  done
  fail "last line never became: $1"
}
flow_control() { stty -F "$tty" -a | grep -oE -- '(^| )-?ixon( |$)' | tr -d ' '; }

# "screen" (from ncurses-base, so always there) names no keypad keys.
t -f /dev/null new-session -d -s keys -x 80 -y 25 \
  "TERM=screen LANG=C.UTF-8 $bin --sim --fast; echo \"EXIT=\$?\"; sleep 60"
tty=$(t display -p -t keys '#{pane_tty}')
wait_for_last "hit any key to start loopback test."
[ "$(flow_control)" == "-ixon" ] || fail "flow control is on while the program runs"

# Keypad Enter (ESC O M in the keypad's application mode) then a letter: two waits, no more.
t send-keys -t keys KPEnter
wait_for_last "Press any key to continue with filter test."
t send-keys -t keys x
wait_for_last "Verify FLT jumpers are OFF, then hit any key to continue."

# A UTF-8 character (two bytes) then Ctrl-S: the unfiltered and the filtered pass.
t send-keys -t keys -l "é"
wait_for_last "Install FLT jumpers and press any key."
t send-keys -t keys C-s
wait_for_last "Hit any key to continue with IRQ test."

# Keypad 5, then an unknown escape sequence (ESC [ 9 9 ~): one key, which like any key the PC
# had no character for is two codes (as F1 is): it begins the interrupt test and ends it. Had it
# been five keys, they would have ended the TTL display as well.
t send-keys -t keys KP5
wait_for_last "Press any key to begin the IRQ test."
t send-keys -t keys -H 1b 5b 39 39 7e
for _ in $(seq 300); do screen | grep -qF "Displaying TTL inputs" && break; sleep 0.1; done
screen | grep -qF "Displaying TTL inputs" || fail "the escape sequence did not end the interrupt test"
screen | grep -qF "EXIT=" && fail "one escape sequence ended more than two waits"
t send-keys -t keys z
for _ in $(seq 300); do screen | grep -qF "EXIT=" && break; sleep 0.1; done
screen | grep -qF "EXIT=0" || fail "the run did not end normally"
[ "$(flow_control)" == "ixon" ] || fail "flow control not back on after the run"
echo "e2e keys: 1 passed, 0 failed"
