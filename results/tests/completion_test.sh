#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# benchstation-results' bash completion, driven as bash-completion drives it: the commands, the
# options from --help, the values an option takes.
set -uo pipefail
bin_dir="$1"
completion="$2"
completion_function=_benchstation_results
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/completion_checks.sh"

program="$bin_dir/benchstation-results"
expect "channels " "$program" ch
expect "show sync " "$program" s
expect "show sync " "$program" --results = line.sqlite s
expect "show sync " "$program" --json --results line.sqlite s
expect "" "$program" yield s
expect "--bench= --board= --by= " "$program" yield --b
expect "day " "$program" yield --by = d
expect "bench " "$program" yield --by be
expect "jsonl " "$program" export --format = j
expect "FAIL " "$program" list --outcome F
expect "Tervo-16 Tervo-8 " "$program" channels --board = Tervo
expect "--since= --station= " "$program" list --s
# Every command --help lists, and no other.
expect "$("$program" --help | awk '/^Commands:/ {on = 1; next} /^$/ {on = 0} on && /^  [a-z]/ {print $1}' |
  sort | tr '\n' ' ')" "$program" ""
expect "report " "$program" r
expect "report " "$program" --html page.html r
# The page's file is completed as a file name.
cd "$(mktemp -d)" && touch line-page.html && trap 'rm -r "$PWD"' EXIT
expect "line-page.html " "$program" report --html = line
expect "line-page.html " "$program" report --html line

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
