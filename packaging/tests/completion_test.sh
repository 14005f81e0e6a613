#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion, driven as bash-completion drives it: options from --help, shipped bench
# names after --sim.
set -uo pipefail
bin_dir="$1"
completion="$2"
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
  echo "completion: bash-completion is not installed (scripts/install-deps --tests)" >&2
  exit 1
fi
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'  # an interactive shell's; bash sets none in a script
source /usr/share/bash-completion/bash_completion
source "$completion"
passed=0
failed=0
complete_words() {  # complete_words WORD... : COMPREPLY for the last word, bash's word split
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_LINE=${COMP_LINE// = /=}  # bash splits '--sim=x' into three words
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _benchstation "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {  # expect WANTED WORD...
  local wanted="$1"; shift
  local got
  got=$(complete_words "$@")
  if [ "$got" == "$wanted" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL: $* -> '$got', wanted '$wanted'"; fi
}

expect "--trace= " "$bin_dir/relaytest16" --tr
expect "--uio= " "$bin_dir/relaytest8" --u
expect "" "$bin_dir/cospoll" --u
expect "--sim " "$bin_dir/cospoll" --si
expect "tervo16-relay3-stuck-on " "$bin_dir/relaytest16" --sim = tervo16-relay3
expect "tervo8-healthy tervo8-relay2-dead " "$bin_dir/relaytest8" --sim tervo8-

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
