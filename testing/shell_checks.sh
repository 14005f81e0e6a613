# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the shell tests: a scratch folder of their own ($work, removed however they end) and
# check NAME CONDITION..., which counts passes and names each failure (its status is the
# condition's, so "check ... || cat LOG" shows why); checks_done LABEL reports
# the count and gives the test's status; run STDIN-TEXT PROGRAM ARGS... runs a program with no
# terminal and sets status, out and err, and one_line says err is one line.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {
  local name="$1"; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; return 1; fi
}
checks_done() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
run() {  # run STDIN-TEXT PROGRAM ARGS... ; sets status, out, err
  printf '%s' "$1" >"$work/in"; shift
  setsid "$@" <"$work/in" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
one_line() { [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [ -n "$err" ]; }
