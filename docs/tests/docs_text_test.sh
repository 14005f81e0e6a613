#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What the docs say the programs do, against the programs: the messages docs/bench-files.md
# quotes are the ones given for such files, the README's synopsis and options table are --help's,
# and the docs that are installed run their examples the way an installed program is run (no
# source-tree path) and show no path of the machine they were written on.
set -uo pipefail
source_dir="$1"
bin_dir="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
options_in() { grep -oE -- '--[a-z][a-z-]*[a-z]' | sort -u | tr '\n' ' '; }

# The three refusals bench-files.md quotes, each from a file that earns it.
quoted() {  # quoted FILE-TEXT: the program's message for my-bench.toml holding FILE-TEXT is quoted
  printf "$1" >"$work/my-bench.toml"
  local message
  message=$(cd "$work" && "$bin_dir/relaytest16" --sim=my-bench.toml --fast 2>&1 >/dev/null </dev/null)
  grep -qxF -- "$message" "$source_dir/docs/bench-files.md" || { echo "not quoted: $message"; false; }
}
check "bench-files.md quotes the unknown-key message" \
  quoted 'board = "Tervo-16"\n\n[faults]\nrelay_stuk_on = [3]\n'
check "bench-files.md quotes the wrong-channel message" \
  quoted 'board = "Tervo-8"\n[faults]\nrelay_dead = [8]\n'
check "bench-files.md quotes the open table name's message" quoted 'board = "Tervo-16"\n[faults\n'

readme="$source_dir/README.md"
synopsis=$(sed -n '/^    PROGRAM \[/,/^$/p' "$readme")
check "the README's synopsis has exactly relaytest16's options" \
  [ "$(options_in <<<"$synopsis")" == "$("$bin_dir/relaytest16" --help | options_in)" ]
table=$(sed -n '/^| option | meaning |$/,/^$/p' "$readme" | cut -d'|' -f2)
for program in relaytest16 relaytest8 cospoll; do
  missing=$(comm -23 <("$bin_dir/$program" --help | options_in | tr ' ' '\n' | sed '/^$/d') \
                     <(options_in <<<"$table" | tr ' ' '\n' | sed '/^$/d'))
  check "the README's options table has every option of $program ($missing)" [ -z "$missing" ]
done

installed=(README.md docs/bench-files.md docs/hardware.md docs/trace.md docs/replay.md docs/report.md docs/results.md)
for doc in "${installed[@]}"; do
  check "$doc runs no bench by a source-tree path" \
    bash -c '! grep -nE -- "--sim[= ](\./)?sim/" "$0"' "$source_dir/$doc"
  check "$doc shows no path of the machine it was written on" \
    bash -c '! grep -nE "(^|[^a-z])/(work|home|root|build)/" "$0"' "$source_dir/$doc"
done

checks_done "docs"
