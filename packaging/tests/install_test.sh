#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a staging folder: the layout a Debian user expects, and the installed
# programs find the shipped benches by name, also after the whole tree is moved.
set -uo pipefail
build_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

cmake --install "$build_dir" --prefix "$work/stage" >"$work/install.log" 2>&1
check "cmake --install succeeds" [ "$?" -eq 0 ]
stage="$work/stage"
for program in relaytest16 relaytest8 cospoll; do
  check "bin/$program" [ -x "$stage/bin/$program" ]
  check "completion for $program" [ -f "$stage/share/bash-completion/completions/$program" ]
  check "man page $program(1), rendering without a warning" \
    [ -z "$(man --warnings -E UTF-8 -l "$stage/share/man/man1/$program.1" 2>&1 >/dev/null)" ]
  # The FILES section names the folders this installation has, not the configured prefix's.
  page_paths=$(MANWIDTH=200 man -E UTF-8 -l "$stage/share/man/man1/$program.1" 2>/dev/null |
               grep -oE '^ *(/[^ ]*/)$' | tr -d ' ')
  check "$program(1) names the installed benches folder" \
    grep -qxF "$stage/share/benchstation/benches/" <<<"$page_paths"
  check "$program(1) names the installed docs folder" \
    grep -qxF "$stage/share/doc/benchstation/" <<<"$page_paths"
  check "$program(1): every folder it names exists" \
    bash -c 'while read -r p; do [ -d "$p" ] || exit 1; done <<<"$0"' "$page_paths"
done
check "the shipped benches" [ -f "$stage/share/benchstation/benches/tervo16-relay3-stuck-on.toml" ]
check "the docs, with the README's links intact" \
  [ -f "$stage/share/doc/benchstation/README.md" ] && [ -f "$stage/share/doc/benchstation/docs/hardware.md" ]
check "nothing but the programs in bin/" \
  [ "$(ls "$stage/bin" | tr '\n' ' ')" == "benchstation-results cospoll relaytest16 relaytest8 " ]
check "benchstation-results, its completion and its man page" \
  [ -f "$stage/share/bash-completion/completions/benchstation-results" ] &&
  [ -z "$(man --warnings -E UTF-8 -l "$stage/share/man/man1/benchstation-results.1" 2>&1 >/dev/null)" ]

run_by_name() {  # run_by_name STAGE: the stuck relay shows in the response-time verdict
  printf '12345678' | setsid "$1/bin/relaytest16" --sim=tervo16-relay3-stuck-on --fast >"$work/out" 2>"$work/err"
  [ "$?" -eq 0 ] && grep -qF " Test FAILED" "$work/out" && [ ! -s "$work/err" ]
}
check "installed relaytest16 runs a shipped bench by name" run_by_name "$stage"
check "--list-benches names the installed benches" \
  [ "$("$stage/bin/cospoll" --list-benches | cut -d' ' -f1 | tr '\n' ' ')" == \
    "$(cd "$stage/share/benchstation/benches" && ls *.toml | sed 's/\.toml$//' | tr '\n' ' ')" ]
mv "$stage" "$work/moved"
check "a moved installation still finds its benches" run_by_name "$work/moved"

checks_done "install"
