#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Standard output that cannot be written (/dev/full): every program says so on one line naming
# the write error and its cause, and ends with status 1, as GNU tools do; a status that wins over
# 1 (a closed keyboard) is kept, and a report of the run records the error.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
[ -w /dev/full ] || { echo "write errors: /dev/full is missing"; exit 1; }

full() {  # full STDIN-TEXT PROGRAM ARGS... : run with standard output on /dev/full
  printf '%s' "$1" >"$work/in"; shift
  setsid "$@" <"$work/in" >/dev/full 2>"$work/err"
  status=$?
  err=$(cat "$work/err")
}
write_error_line() {  # write_error_line PROGRAM
  one_line && [ "$err" == "$1: write error on standard output: No space left on device" ]
}

for program in relaytest16 relaytest8 cospoll; do
  bin="$bin_dir/$program"
  for options in --help --version --list-benches; do
    full "" "$bin" $options
    check "$program $options >/dev/full: status 1" [ "$status" -eq 1 ]
    check "$program $options >/dev/full: one line naming the write error" write_error_line "$program"
  done
done

# A whole run whose printf stream goes to /dev/full.
full "12345678" "$bin_dir/relaytest16" --sim --fast --report="$work/r.json"
check "relaytest16 run >/dev/full: status 1" [ "$status" -eq 1 ]
check "relaytest16 run >/dev/full: one line naming the write error" write_error_line relaytest16
check "relaytest16 run >/dev/full: the report's outcome is ERROR" \
  [ "$(jq -r '.outcome' "$work/r.json")" == ERROR ]
check "relaytest16 run >/dev/full: the report names the write error" \
  jq -e '.errors | any(contains("write error on standard output"))' "$work/r.json" >/dev/null
full "" "$bin_dir/cospoll" --sim --fast --passes=50
check "cospoll run >/dev/full: status 1" [ "$status" -eq 1 ]
check "cospoll run >/dev/full: the write error is named" \
  grep -qx "cospoll: write error on standard output: No space left on device" <<<"$err"
# The keys running out (status 3) wins over the write error, which is still named.
full "1" timeout 20 "$bin_dir/relaytest8" --sim --fast
check "closed keyboard and /dev/full: status 3" [ "$status" -eq 3 ]
check "closed keyboard and /dev/full: the write error is named too" \
  grep -qx "relaytest8: write error on standard output: No space left on device" <<<"$err"

# Output that can be written gives no such line.
run "" "$bin_dir/relaytest16" --help
check "--help to a file: status 0, nothing on standard error" [ "$status" -eq 0 ] && [ -z "$err" ]

checks_done "write errors"
