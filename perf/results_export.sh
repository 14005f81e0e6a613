#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# `benchstation-results export` of a line's 100,000 runs (JSON lines) against the anchor of
# sqlite3 reading the same rows (each run's id and stored report), whole commands paired by
# farm-bench; their output goes to /dev/null. Quote the median ratio.
# Usage: perf/results_export.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-100000}
for tool in farm-bench sqlite3; do
  command -v "$tool" >/dev/null || { echo "no $tool" >&2; exit 2; }
done
for bin in benchstation-results results_line_file; do
  [ -x "$build/bin/$bin" ] || { echo "no $build/bin/$bin: build the default preset first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/results_line_file" "$work/line.sqlite" "$runs"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
farm-bench -n 10 --timeout 600 \
  --vs "sh -c 'exec sqlite3 \"$work/line.sqlite\" \"SELECT run_id, report FROM runs JOIN run_reports USING (run_id) ORDER BY started, run_id\" >/dev/null'" \
  -- sh -c "exec '$build/bin/benchstation-results' --results='$work/line.sqlite' export >/dev/null"
