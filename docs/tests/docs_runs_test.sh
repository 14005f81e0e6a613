#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Figures and commands of the docs, read out of them and run: report.md's bench minute of cospoll
# (its passes and the sizes of its waveform and trace, to the KB), the README's examples that end
# by themselves, and the line with which each program's --help ends, which shows the program's
# manual from the build tree and from an installed tree alike.
#   docs_runs_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build_dir="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

# "A bench minute of cospoll, `COMMAND` (N passes), writes a waveform of some W KB beside a trace
# of some T KB."
sentence=$(tr '\n' ' ' <"$source_dir/docs/report.md" | grep -oE 'A bench minute of cospoll, `[^`]+` \([0-9,]+ passes\), writes a waveform of some [0-9]+ KB beside a trace of some [0-9]+ KB')
check "report.md has the bench minute of cospoll" [ -n "$sentence" ]
if [ -n "$sentence" ]; then
  command=$(sed -E 's/^[^`]*`([^`]+)`.*/\1/' <<<"$sentence")
  read -r passes waveform_kb trace_kb < <(sed -E \
    's/.*\(([0-9,]+) passes\).* some ([0-9]+) KB beside a trace of some ([0-9]+) KB/\1 \2 \3/' \
    <<<"$sentence" | tr -d ,)
  mkdir "$work/minute"
  # As written, with the report added to count the passes.
  (cd "$work/minute" && PATH="$build_dir/bin:$PATH" setsid bash -c "$command --report=r.json" \
    </dev/null >/dev/null 2>"$work/minute.err")
  check "report.md's cospoll minute runs" [ "$?" -eq 0 ] || cat "$work/minute.err"
  kb() { echo $((($(stat -c %s "$1") + 500) / 1000)); }
  check "report.md's cospoll minute: $passes passes" \
    grep -qE "\"passes\": *$passes\\b" "$work/minute/r.json"
  check "report.md's cospoll minute: a waveform of $waveform_kb KB ($(kb "$work/minute/c.vcd"))" \
    [ "$(kb "$work/minute/c.vcd")" -eq "$waveform_kb" ]
  check "report.md's cospoll minute: a trace of $trace_kb KB ($(kb "$work/minute/c.trace"))" \
    [ "$(kb "$work/minute/c.trace")" -eq "$trace_kb" ]
fi

# The README's examples that run to their end by themselves (--fast, the keys piped or
# redirected), as written, in a clone whose build/ is this build; BENCH.toml and keys.txt are a
# healthy bench and the keys a run asks for, as the user would put them there.
mkdir -p "$work/clone/build"
ln -s "$build_dir/bin" "$work/clone/build/bin"
cp "$source_dir/sim/benches/tervo16-healthy.toml" "$work/clone/BENCH.toml"
printf '12345678' >"$work/clone/keys.txt"
mapfile -t examples < <(awk '/^    [^ ]/ { sub(/^    /, ""); print }' "$source_dir/README.md" |
  grep -E '^(printf|build/bin/)' | grep -- '--fast' | grep -E '[<|]')
check "the README has examples that end by themselves" [ "${#examples[@]}" -ge 3 ]
for example in "${examples[@]}"; do
  (cd "$work/clone" && setsid bash -c "$example" </dev/null >"$work/example.out" 2>"$work/example.err")
  check "the README's '$example': status 0" [ "$?" -eq 0 ] || cat "$work/example.err"
  report=$(grep -oE -- '--report=[^ ]+' <<<"$example")
  if [ -n "$report" ]; then
    check "the README's '$example': its report" \
      grep -q '"outcome": *"PASS"' "$work/clone/${report#--report=}"
  fi
done

# --help's last line, run as the user would type it: it shows the page (its NAME section).
manual_shown() {  # manual_shown HELP-OUTPUT PROGRAM [MANPATH]
  local line
  line=$(tail -n 1 <<<"$1")
  [[ $line == "Full documentation: "* ]] || { echo "last line: $line"; return 1; }
  MANPATH="${3:-}" MANWIDTH=80 bash -c "${line#Full documentation: }" </dev/null 2>&1 |
    grep -qE "^ +$2 - " || { echo "'${line#Full documentation: }' shows no page of $2"; return 1; }
}
cmake --install "$build_dir" --prefix "$work/stage" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; }
for program in relaytest16 relaytest8 cospoll benchstation-results; do
  check "$program --help: its manual from the build tree" \
    manual_shown "$("$build_dir/bin/$program" --help)" "$program"
  # Installed: the page is found by name where the tree's man pages are on the manual path.
  check "$program --help, installed: man $program" \
    [ "$(tail -n 1 <<<"$("$work/stage/bin/$program" --help)")" == "Full documentation: man $program" ]
  check "$program --help, installed: its manual" \
    manual_shown "$("$work/stage/bin/$program" --help)" "$program" "$work/stage/share/man"
done

checks_done "docs' runs"
