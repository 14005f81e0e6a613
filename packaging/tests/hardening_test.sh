#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The built programs carry what Debian's hardening=+all gives: hardening-check finds PIE, the
# stack protector, fortified libc calls, RELRO and BIND_NOW. Control-flow protection it finds
# only in a binary whose every object has the IBT/SHSTK note, and Debian 12's C start-up files
# have none; so the code's own endbr64 landing pads are counted instead. Stack clash protection
# shows only in a function with a frame larger than a page: one of the run's is looked for.
# FORTIFY is "fortified", or "unfortified" for a build without optimisation or with sanitizers.
set -uo pipefail
bin_dir="$1"
fortify="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
if ! command -v hardening-check >/dev/null; then
  echo "hardening: hardening-check is missing (devscripts; scripts/install-deps --tests)" >&2
  exit 1
fi

for program in relaytest16 relaytest8 cospoll; do
  bin="$bin_dir/$program"
  features=("Position Independent Executable" "Stack protected" "Read-only relocations"
            "Immediate binding")
  if [ "$fortify" == fortified ]; then
    hardening-check --nocfprotection "$bin" >"$work/report" 2>&1
    features+=("Fortify Source functions")
  else
    hardening-check --nocfprotection --nofortify "$bin" >"$work/report" 2>&1
  fi
  check "$program: hardening-check passes" [ "$?" -eq 0 ] || cat "$work/report"
  for feature in "${features[@]}"; do
    check "$program: $feature" grep -qE "^ $feature: yes" "$work/report"
  done
  objdump -d --no-show-raw-insn "$bin" >"$work/code"
  check "$program: control-flow protection (endbr64 at the functions' entries)" \
    [ "$(grep -c 'endbr64' "$work/code")" -gt 100 ]
  check "$program: stack clash protection (a large frame's page probes)" \
    grep -qE 'or[lq] +\$0x0,(-?0x[0-9a-f]+)?\(%rsp\)' "$work/code"
done

checks_done "hardening"
