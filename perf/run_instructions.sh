#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The instructions of whole program runs, counted by callgrind (load elsewhere on the machine does
# not move them): what the programs pay before they do anything, `relaytest16 --version` and the
# libraries it loads, beside the anchor of a C++ program that loads only libstdc++ and ncurses
# (startup_anchor); then the scripted fast run (`relaytest16 --sim --fast` with its eight keys on
# standard input), whose instructions the dynamic loader dominated while every program linked
# libpq, the same run keeping its report (--report), and its replay (--replay of its --trace), each
# against the run as the anchor; then cospoll's 200,000 passes (--passes) and their replay.
# A replay confines itself with seccomp, which valgrind cannot run: it is counted with
# perf/seccomp_stand_in.so preloaded, which answers seccomp(2) in that process as a kernel with it
# would and loads no filter, so the count is the shipped program's, libseccomp's making of the
# filter included, but for that one system call.
# Usage: perf/run_instructions.sh [BUILD_DIR]
set -eu
build=${1:-build}
command -v valgrind >/dev/null || { echo "no valgrind: install it (apt-get install valgrind)" >&2; exit 2; }
for bin in relaytest16 cospoll startup_anchor; do
  [ -x "$build/bin/$bin" ] || { echo "no $build/bin/$bin: build the default preset first" >&2; exit 2; }
done
stand_in=$(realpath "$build/perf/seccomp_stand_in.so" 2>/dev/null) ||
  { echo "no $build/perf/seccomp_stand_in.so: build the default preset first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instructions() {  # instructions NAME STDIN COMMAND...
  name=$1 input=$2
  shift 2
  printf '%s' "$input" | valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$@" \
    >/dev/null 2>"$work/$name.err"
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$work/$name.out"
}
libraries() { ldd "$1" | wc -l; }

anchor=$(instructions anchor "" "$build/bin/startup_anchor")
version=$(instructions version "" "$build/bin/relaytest16" --version)
run=$(instructions run 12345678 "$build/bin/relaytest16" --sim --fast)
report=$(instructions report 12345678 "$build/bin/relaytest16" --sim --fast --report="$work/r.json")
printf '12345678' | "$build/bin/relaytest16" --sim --fast --trace="$work/run.trace" >/dev/null 2>&1
polled=$(instructions polled "" "$build/bin/cospoll" --sim --fast --passes=200000)
"$build/bin/cospoll" --sim --fast --passes=200000 --trace="$work/poll.trace" </dev/null >/dev/null 2>&1
replayed() {  # replayed NAME REPLAY-COMMAND...: its instructions; a replay that did not end as
  name=$1      # its run did (status 0) is no figure
  shift
  if ! LD_PRELOAD="$stand_in" valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" \
    "$@" </dev/null >/dev/null 2>"$work/$name.err"; then
    echo "the replay ($*) failed:" >&2
    grep -v '^==' "$work/$name.err" >&2
    exit 1
  fi
  sed -n 's/^summary: \([0-9]*\).*/\1/p' "$work/$name.out"
}
replayed=$(replayed replay "$build/bin/relaytest16" --replay="$work/run.trace" --fast)
poll_replayed=$(replayed poll-replay "$build/bin/cospoll" --replay="$work/poll.trace" --fast)
printf '%-44s %12s instructions  %3s libraries\n' \
  "anchor: startup_anchor (libstdc++, ncurses)" "$anchor" "$(libraries "$build/bin/startup_anchor")"
printf '%-44s %12s instructions  %3s libraries  (%s x the anchor)\n' \
  "relaytest16 --version" "$version" "$(libraries "$build/bin/relaytest16")" \
  "$(awk -v a="$version" -v b="$anchor" 'BEGIN { printf "%.2f", a / b }')"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf '%-44s %12s instructions\n' "relaytest16 --sim --fast, scripted keys" "$run"
printf '%-44s %12s instructions  (%s x the run)\n' "the same run with --report" "$report" \
  "$(ratio "$report" "$run")"
replay_line() {  # replay_line FIGURE RUN-INSTRUCTIONS
  printf '%-44s %12s instructions  (%s x the run)\n' "its replay, --replay --fast" "$1" "$(ratio "$1" "$2")"
}
replay_line "$replayed" "$run"
printf '%-44s %12s instructions\n' "cospoll --sim --fast --passes=200000" "$polled"
replay_line "$poll_replayed" "$polled"
# What the loader did: relocations of every library linked, at every start.
LD_DEBUG=statistics "$build/bin/relaytest16" --version 2>&1 >/dev/null |
  sed -n 's/^[[:space:]]*[0-9]*:[[:space:]]*number of relocations: /relocations at start: /p'
