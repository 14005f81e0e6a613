#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The instructions a cospoll --fast pass costs, counted by callgrind (so load elsewhere on the
# machine does not move them): in-process, as the cospoll_fast benchmark runs it, and on the
# command line in an 80x25 tmux pane, once ended by a key and once bounded by --passes (which
# keeps the poll loop's tally). A pass is one read of the board's status register; set-up and the
# end are left out (only the run itself is counted).
# Usage: perf/cospoll_instructions.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-8}
for tool in valgrind callgrind_annotate tmux; do
  command -v "$tool" >/dev/null || { echo "no $tool: install it (apt-get install valgrind tmux)" >&2; exit 2; }
done
for bin in cospoll cospoll_fast; do
  [ -x "$build/bin/$bin" ] || { echo "no $build/bin/$bin: build the default preset first" >&2; exit 2; }
done
work=$(mktemp -d)
session="cospoll-instructions-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

# Instructions of the counted part over its passes.
per_pass() {
  total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$1")
  passes=$(callgrind_annotate --tree=caller "$1" 2>/dev/null |
    sed -n 's/.*< .*(\([0-9,]*\)x)$/\1/p;/\* .*QuarnChip::status() const/q' | tail -n 1 | tr -d ,)
  echo "$2: $((total / passes)) instructions a pass ($passes passes)"
}

# In-process: the benchmark's three runs of 200,000 passes each, nothing but the run counted.
valgrind --tool=callgrind --callgrind-out-file="$work/in-process.out" \
  --toggle-collect='perf::run_cospoll*' "$build/bin/cospoll_fast" \
  --benchmark_filter='BM_CospollFast/' >/dev/null 2>&1
per_pass "$work/in-process.out" "in-process"

# The command line, in a terminal of the screen's size.
command_line() {
  name=$1
  shift
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "valgrind --tool=callgrind --callgrind-out-file='$work/$name.out' \
       --toggle-collect='station::Station::run*' '$build/bin/cospoll' --sim --fast $* \
       2>'$work/$name.err'; tmux wait-for -S '$session'"
}
command_line key-ended
sleep "$seconds"
tmux send-keys -t "$session" q
tmux wait-for "$session"
per_pass "$work/key-ended.out" "command line, ended by a key"
command_line bounded --passes=200000
tmux wait-for "$session"
per_pass "$work/bounded.out" "command line, --passes=200000"
