#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a staging folder: the layout a Debian user expects, and the installed
# programs find the shipped benches by name, also after the whole tree is moved, and read the
# system's settings where the build was configured to look (SYSCONFDIR), as their man pages say.
#   install_test.sh BUILD_DIR SYSCONFDIR
set -uo pipefail
build_dir="$1"
sysconf_dir="$2"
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

# The system's settings: one path, the configured one, in the man pages and in what the programs
# read, wherever the tree is (never worked out from where the binary is).
settings="$sysconf_dir/benchstation/station.toml"
for program in relaytest16 benchstation-results; do
  check "$program(1) names the system's settings at $settings" \
    grep -qF "$settings" <<<"$(MANWIDTH=200 man -E UTF-8 -l "$stage/share/man/man1/$program.1" 2>/dev/null)"
done
settings_named() {  # settings_named STAGE: the command's line names the system's settings
  env -u XDG_CONFIG_HOME HOME="$work/no-home" "$1/bin/benchstation-results" list >/dev/null 2>"$work/err"
  grep -qF " or $settings" "$work/err"
}
check "the installed command names the system's settings" settings_named "$stage" || cat "$work/err"
# What the installed program really reads: with a file system of its own over SYSCONFDIR (a mount
# namespace: root's, or an ordinary user's own where user namespaces are allowed), the settings
# written there send the run to their database.
records_by_system_settings() {  # records_by_system_settings STAGE
  rm -f "$work/line.sqlite"
  printf '12345678' | env -u XDG_CONFIG_HOME HOME="$work/no-home" XDG_STATE_HOME="$work/state" \
    setsid unshare $([ "$(id -u)" -eq 0 ] || echo --user --map-root-user) --mount sh -c '
      mount -t tmpfs settings "$1" && mkdir "$1/benchstation" &&
      printf "results = \"%s\"\n" "$2" >"$1/benchstation/station.toml" &&
      "$3/bin/relaytest16" --sim=tervo16-relay3-stuck-on --fast' \
    _ "$sysconf_dir" "$work/line.sqlite" "$1" >"$work/out" 2>"$work/err"
  [ "$?" -eq 0 ] && [ ! -s "$work/err" ] &&
    [ "$(env -u XDG_CONFIG_HOME HOME="$work/no-home" "$1/bin/benchstation-results" list \
           --results="$work/line.sqlite" --json | grep -c '"run_id"')" -eq 1 ]
}
if [ -d "$sysconf_dir" ] && unshare $([ "$(id -u)" -eq 0 ] || echo --user --map-root-user) --mount true 2>/dev/null; then
  check "the installed program reads the system's settings at $settings" \
    records_by_system_settings "$stage" || cat "$work/err"
else
  echo "SKIP: a mount of its own over $sysconf_dir (no such folder, or no mount namespace here)"
fi

mv "$stage" "$work/moved"
check "a moved installation still finds its benches" run_by_name "$work/moved"
check "a moved installation still names the same system's settings" settings_named "$work/moved"

checks_done "install"
