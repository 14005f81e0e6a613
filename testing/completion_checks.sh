# SPDX-License-Identifier: GPL-2.0-or-later
# Drives a bash completion as bash-completion drives it. Sourced by a completion test after it
# has set `completion` (the script) and `completion_function` (what it completes with); gives
# it `expect WANTED WORD...` and the counts `passed` and `failed`.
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
  COMP_LINE=${COMP_LINE// = /=}  # bash splits '--opt=x' into three words
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$completion_function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
expect() {  # expect WANTED WORD...
  local wanted="$1"; shift
  local got
  got=$(complete_words "$@")
  if [ "$got" == "$wanted" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); echo "FAIL: $* -> '$got', wanted '$wanted'"; fi
}
