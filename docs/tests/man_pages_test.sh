#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The built man pages render without a warning from man and groff, have the sections a reader
# looks for, and document exactly the options the program's --help offers.
set -uo pipefail
man_dir="$1"
bin_dir="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
options_in() { grep -oE -- '--[a-z][a-z-]*[a-z]' "$1" | sort -u | tr '\n' ' '; }

for program in relaytest16 relaytest8 cospoll benchstation-results; do
  page="$man_dir/$program.1"
  MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/text" 2>"$work/warnings"
  check "$program(1) renders" [ "$?" -eq 0 ]
  check "$program(1) renders without a warning" [ ! -s "$work/warnings" ]
  [ -s "$work/warnings" ] && cat "$work/warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES; do
    check "$program(1) has $section" grep -qx "$section" "$work/text"
  done
  check "$program(1) has every installed path filled in" bash -c '! grep -qE "@[A-Z_]+@" "$0"' "$page"
  "$bin_dir/$program" --help >"$work/help"
  check "$program(1) documents exactly the options of --help" \
    [ "$(options_in "$work/text")" == "$(options_in "$work/help")" ]
done

checks_done "man pages"
