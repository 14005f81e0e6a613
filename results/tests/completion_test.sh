#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# benchstation-results' bash completion, driven as bash-completion drives it: the commands, the
# options from --help, the values an option takes.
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
  COMP_LINE=${COMP_LINE// = /=}  # bash splits '--by=x' into three words
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _benchstation_results "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {  # expect WANTED WORD...
  local wanted="$1"; shift
  local got
  got=$(complete_words "$@")
  if [ "$got" == "$wanted" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL: $* -> '$got', wanted '$wanted'"; fi
}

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

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
