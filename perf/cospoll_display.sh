#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# cospoll's passes per second with the terminal display attached (in an 80x25 tmux pane) and
# without. In the pane the two alternate in short slices within one process, so load from
# elsewhere on the machine hits both alike; a run with no terminal at all (as in CI) follows.
# Usage: perf/cospoll_display.sh [BUILD_DIR] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-10}
bin="$build/bin/cospoll_display"
[ -x "$bin" ] || { echo "no $bin: build it first" >&2; exit 2; }
session="cospoll-perf-$$"
out=$(mktemp)
trap 'rm -f "$out"; tmux kill-session -t "$session" 2>/dev/null || true' EXIT

for flag in "" --live; do
  : >"$out"
  tmux new-session -d -s "$session" -x 80 -y 25 \
    "'$bin' --compare $flag --seconds='$seconds' >'$out' 2>&1; tmux wait-for -S '$session'"
  tmux wait-for "$session"
  cat "$out"
  setsid "$bin" $flag --seconds="$((seconds / 2))" </dev/null
  echo
done
