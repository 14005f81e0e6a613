#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# End to end: relaytest16 in a real 80x25 terminal (tmux), keys typed, screens read back.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
# Named after the scratch folder, a name no other run holds: a server left by a run that was
# killed outlives it, and a name made of the process id meets it again once the id comes back.
socket="rt16-e2e-${work##*/}"
t() { tmux -L "$socket" "$@"; }
# The programs still running in the panes are ended first: a hang-up (the server going away) can
# leave a sanitizer build spinning in its exit-time leak check.
end_panes() {
  for pane in $(t list-panes -a -F '#{pane_pid}' 2>/dev/null); do pkill -KILL -P "$pane" || true; done
}
cleanup() { end_panes; t kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- screen:"; t capture-pane -p -t e2e || true; exit 1; }
screen() { t capture-pane -p -t e2e; }
# Waits up to 30 s for a text on the screen (a loaded machine running the sanitizer build is slow).
wait_for() {
  for _ in $(seq 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never saw: $1"
}
wait_for_either() {
  for _ in $(seq 300); do
    screen | grep -qF -e "$1" -e "$2" && return 0
    sleep 0.1
  done
  fail "never saw: $1 or $2"
}
# The next session in place of the one shown. It is made before the old one goes: a server left
# with no session exits, and a command that meets it on its way out fails with "server exited
# unexpectedly".
fresh_session() {
  t rename-session -t e2e old
  t new-session -d -s e2e -x 80 -y 25 "$1"
  t kill-session -t old
}
row() { screen | sed -n "${1}p"; }
expect_row() { [ "$(row "$1")" == "$2" ] || fail "row $1 is '$(row "$1")', expected '$2'"; }

t -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "TERM=xterm $bin --sim --fast --trace=$work/trace; echo \"EXIT=\$?\"; sleep 60"
wait_for "hit any key to start loopback test."
expect_row 1 "   Tervo-8 / 16 Test Program."
t send-keys -t e2e a
wait_for "Press any key to continue with filter test."
expect_row 8 "     Output                 Input    (MSB -> LSB)"
expect_row 10 " 0000000000000000      0000000000000000"
expect_row 12 " 0101010101010101      0101010101010101"
expect_row 14 " 1010101010101010      1010101010101010"
expect_row 16 " 1111111111111111      1111111111111111"
t send-keys -t e2e b
wait_for "Verify FLT jumpers are OFF"
t send-keys -t e2e c
wait_for "Install FLT jumpers"
t send-keys -t e2e d
wait_for "Hit any key to continue with IRQ test."
expect_row 21 " Test PASSED"
expect_row 4 "    0           300        1500"
t send-keys -t e2e e
wait_for "Press any key to begin the IRQ test."
t send-keys -t e2e F1   # two codes: begins the test and ends it after one step
wait_for "Displaying TTL inputs(Tervo-8 only)..."
t send-keys -t e2e g
wait_for "EXIT=0"
# The last screen stays in the terminal with the prompt below it.
screen | grep -qF "Displaying TTL inputs(Tervo-8 only)..." || fail "TTL screen not left standing"
screen | grep -qE '^         FF$' || fail "no TTL sample left standing"
grep -m1 -E '^[0-9]+ [RW] ' "$work/trace" | grep -qE '^[0-9]+ W 0302 00$' || fail "trace does not start with the base+2 write"

# The run replayed from its trace in the same terminal, at once and at the run's pace: nothing
# typed, no bench, the same last screen and status.
recorded_screen=$(screen)
for pace in --fast ""; do
  fresh_session "TERM=xterm $bin --replay=$work/trace $pace; echo \"EXIT=\$?\"; sleep 60"
  wait_for "EXIT=0"
  [ "$(screen)" == "$recorded_screen" ] || fail "the replay ($pace) ends on another screen than the run"
done

# Ctrl-C during the interrupt test, typed at an operator's interactive shell: the program ends
# by the signal (status 130) and the terminal is back in order.
fresh_session "TERM=xterm bash --norc --noprofile -i"
sleep 0.3
t send-keys -t e2e "$bin --sim --fast" Enter
wait_for "hit any key to start loopback test."
# Each key waits for its prompt: a key typed before the program asks may be taken by the wrong
# prompt on a loaded machine.
for step in "a|Press any key to continue with filter test." "b|Verify FLT jumpers are OFF" \
  "c|Install FLT jumpers" "d|Hit any key to continue with IRQ test." \
  "e|Press any key to begin the IRQ test."; do
  t send-keys -t e2e "${step%%|*}"
  wait_for "${step#*|}"
done
t send-keys -t e2e f
wait_for "Interrupt Passed"
t send-keys -t e2e C-c
# The shell's next line must not reach the program as keys: wait until the shell has no child.
shell_pid=$(t list-panes -t e2e -F '#{pane_pid}')
for _ in $(seq 300); do
  pgrep -P "$shell_pid" >/dev/null || break
  sleep 0.1
done
pgrep -P "$shell_pid" >/dev/null && fail "the program did not end on Ctrl-C"
t send-keys -t e2e "echo \"EX\"\"IT=\$?\"; stty -a | grep -qw -- -echo && echo NO''ECHO || echo ECHO''-ON" Enter
wait_for "EXIT=130"
wait_for_either "ECHO-ON" "NOECHO"
screen | grep -qF "ECHO-ON" || fail "terminal left without echo"

# A pipe that closes (SIGPIPE) ends the run the same way, terminal restored. The keys come once
# head has taken the first prompt and closed the pipe, so the program's next write meets no reader
# (the whole run would otherwise fit in the pipe before a slow head exits).
t send-keys -t e2e clear Enter
gone="$work/head-gone"
t send-keys -t e2e "{ until [ -e $gone ]; do sleep 0.1; done; printf 'abcdef'; } | $bin --sim --fast | { head -c 10 >/dev/null; exec <&-; touch $gone; }; echo \"PI\"\"PE=\${PIPESTATUS[1]}\"; stty -a | grep -qw -- -echo && echo NO''ECHO || echo ECHO''-ON" Enter
wait_for "PIPE="
wait_for_either "ECHO-ON" "NOECHO"
screen | grep -qF "PIPE=141" || fail "a closed pipe did not end the run by SIGPIPE"
screen | grep -qF "ECHO-ON" || fail "terminal left without echo after SIGPIPE"
echo "e2e: 1 passed, 0 failed"
