#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's newcomer path, its two lines as written, on a fresh home with nothing set: the
# first names a results database for every run on this station, the second shows the yield of
# the runs made since.
set -uo pipefail
bin_dir=$(cd "$1" && pwd)
readme="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
mapfile -t lines < <(awk '/^## Recording runs and the yield/ {on = 1; next} /^## / {on = 0}
  on && /^    [^ ]/ {sub(/^    /, ""); print}' "$readme")
check "the README gives two lines" [ "${#lines[@]}" -eq 2 ]
# A clone whose build/ is this build, and a home with nothing in it.
mkdir -p "$work/clone/build" "$work/home"
ln -s "$bin_dir" "$work/clone/build/bin"
cd "$work/clone" || exit 1
# The user's shell: nothing set but the search path, the home and, on a terminal, its type (the
# programs draw their screen on the terminal they were started from).
newcomer() { env -i PATH="$PATH" HOME="$work/home" ${TERM:+TERM="$TERM"} bash -c "$1"; }
newcomer "${lines[0]}"
check "the first line: the settings made" [ -s "$work/home/.config/benchstation/station.toml" ]
for dut in SN-1 SN-2; do
  printf '12345678' | newcomer "build/bin/relaytest16 --sim --fast --dut=$dut >/dev/null"
done
printf '12345678' | newcomer "build/bin/relaytest16 --sim=tervo16-relay3-stuck-on --fast --dut=SN-3 >/dev/null"
out=$(newcomer "${lines[1]}" 2>&1)
status=$?
check "the second line: status 0" [ "$status" -eq 0 ]
check "the second line: relaytest16's three runs, two first passes of three DUTs" \
  grep -qE '^relaytest16 +3 +2 +1 +0 +0 +3 +2 +66\.7%$' <<<"$out" || echo "$out"

checks_done "newcomer path"
