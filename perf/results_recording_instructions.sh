#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The instructions of recording a run into SQLite as a program's run records it (record_run: open
# the file, check the schema, write the run, look at the queue, close), against the anchor of a
# bare insert of the same rows on a connection already open (write_run), counted by callgrind
# over the results_recording benchmark's runs. Each figure is a run's share. Each program run is a
# process of its own, so it opens its own connection: the last lines say what that alone costs.
# Usage: perf/results_recording_instructions.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-30}
for tool in valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "no $tool: install valgrind" >&2; exit 2; }
done
[ -x "$build/bin/results_recording" ] || { echo "no $build/bin/results_recording: build the default preset first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {  # count FUNCTION NAME [new-duts]: the instructions within FUNCTION over the benchmark's runs
  valgrind --tool=callgrind --callgrind-out-file="$work/$2.out" --toggle-collect="$1" \
    "$build/bin/results_recording" "$runs" 200 ${3:+"$3"} >/dev/null 2>"$work/err"
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$work/$2.out"
}
inclusive() {  # inclusive FUNCTION-PATTERN: its instructions within record_run, callees included
  callgrind_annotate --inclusive=yes "$work/record.out" 2>/dev/null |
    sed -n "s/^ *\([0-9,]*\) .*$1.*/\1/p" | head -n 1 | tr -d ,
}
# measure [new-duts]: one DUT tested again and again, or each run a DUT of its own.
measure() {
  # Each is done runs + 1 times. record_run writes through write_run: the bare inserts are every
  # write_run less those within record_run.
  recorded=$(count 'results::record_run*' record "${1:-}")
  written=$(count 'results::write_run*' write "${1:-}")
  within=$(inclusive 'results::write_run(')
  # What the fresh connection a run's process opens costs whatever it writes: SQLite opening the
  # file, reading the whole schema before its first statement (sqlite3InitOne), and the close with
  # its statements finalised; then the preparing of each statement once (the schema read aside).
  opened=$(inclusive '???:sqlite3_open_v2 ')
  schema=$(inclusive '???:sqlite3InitOne ')
  closed=$(inclusive 'SqliteDatabase::~SqliteDatabase()')
  prepared=$(inclusive '???:sqlite3_prepare_v3 ')
  awk -v r="$recorded" -v w="$written" -v x="$within" -v n="$runs" -v o="$opened" -v s="$schema" \
    -v c="$closed" -v p="$prepared" 'BEGIN {
    a = (w - x) / (n + 1);
    printf "recorded as a program run records it   %10.0f instructions a run\n", r / (n + 1);
    printf "anchor: bare insert of the same rows   %10.0f instructions a run\n", a;
    printf "recording / bare insert                %10.2f x\n", r / (w - x);
    printf "of the recording, beyond the anchor:\n";
    printf "  open, schema read, close             %10.0f (open %.0f, schema %.0f, close %.0f)\n",
      (o + s + c) / (n + 1), o / (n + 1), s / (n + 1), c / (n + 1);
    printf "  each statement prepared once         %10.0f\n", (p - s) / (n + 1);
    printf "floor of a fresh connection: the anchor, open, schema read and close, no statement\n";
    printf "  prepared                             %10.2f x\n", (a + (o + s + c) / (n + 1)) / a }'
}
echo "one DUT, tested again and again:"
measure
echo "each run a new DUT (its first run):"
measure new-duts
