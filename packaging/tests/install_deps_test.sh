#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# scripts/install-deps run by an ordinary user with packages missing: with no sudo, and with a
# sudo that does not let the user in (whatever it says), the one line names the apt-get line for
# root to run and the status is 2; a sudo that lets the user in runs apt-get. The packages'
# state, sudo and apt-get are stand-ins on a PATH of the test's own; the user is this one, or
# nobody when the test runs as root.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
chmod 755 "$work"
cp "$1/scripts/install-deps" "$work/install-deps"
mkdir -m 755 "$work/tools" "$work/bin"
for tool in bash env grep id ls sort tail head cat dirname basename true; do
  ln -s "$(type -P "$tool")" "$work/tools/$tool"
done
# Nothing is installed; apt-get says what it was asked to do.
printf '#!/bin/bash\nexit 1\n' >"$work/tools/dpkg-query"
printf '#!/bin/bash\necho "apt-get $*"\n' >"$work/tools/apt-get"
chmod 755 "$work/tools/dpkg-query" "$work/tools/apt-get"

# The sudos: each answers "sudo -n true" and "sudo -v" as a sudo of that kind does.
sudo_refuses='echo "Sorry, user $(id -un) may not run sudo on this host." >&2; exit 1'
sudo_asks='case $1 in -n) echo "sudo: a password is required" >&2 ;;
  *) echo "[sudo] password for $(id -un): " >&2; read -r _; echo "sudo: 1 incorrect password attempt" >&2 ;; esac; exit 1'
sudo_lets_in='[ "$1" != -n ] || shift; [ "$1" != -v ] || exit 0; exec "$@"'

as_user=()
[ "$(id -u)" -ne 0 ] || as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
install_deps() {  # install_deps SUDO-BODY|none [terminal]: sets status, out, err
  rm -f "$work/bin/sudo"
  if [ "$1" != none ]; then
    printf '#!/bin/bash\n%s\n' "$1" >"$work/bin/sudo" && chmod 755 "$work/bin/sudo"
  fi
  local cmd=("${as_user[@]}" /usr/bin/env -i PATH="$work/bin:$work/tools" bash "$work/install-deps")
  if [ "${2:-}" = terminal ]; then
    # On a terminal sudo may ask for the password; a wrong one is typed.
    printf 'wrong\n' >"$work/in"
    setsid script -qec "${cmd[*]}" /dev/null <"$work/in" >"$work/out" 2>&1
    status=$?
    err=$(tr -d '\r' <"$work/out")
    out=""
  else
    run "" "${cmd[@]}"
  fi
}
root_line='as root run: apt-get update && apt-get install --no-install-recommends cmake ninja-build g++'

install_deps none
check "no sudo: status 2" [ "$status" -eq 2 ]
check "no sudo: one line naming the line for root" one_line
check "no sudo: the apt-get line" grep -qF "$root_line" <<<"$err" || echo "$err"

for kind in refuses asks; do
  body=sudo_$kind
  install_deps "${!body}"
  check "sudo $kind: status 2" [ "$status" -eq 2 ] || echo "$err"
  check "sudo $kind: one line, sudo's own words hidden" one_line || echo "$err"
  check "sudo $kind: the apt-get line for root" grep -qF "$root_line" <<<"$err" || echo "$err"
  check "sudo $kind: apt-get not run" [ -z "$out" ]
done

if command -v script >/dev/null; then
  install_deps "$sudo_asks" terminal
  check "sudo asks on a terminal, a wrong password: status 2" [ "$status" -eq 2 ] || echo "$err"
  check "sudo asks on a terminal: it asked" grep -qF '[sudo] password for' <<<"$err"
  check "sudo asks on a terminal: then the apt-get line for root" \
    grep -qF "$root_line" <<<"$(tail -n 1 <<<"$err")" || echo "$err"
fi

install_deps "$sudo_lets_in"
check "sudo lets in: status 0" [ "$status" -eq 0 ] || echo "$err"
check "sudo lets in: apt-get updates and installs" \
  grep -qE '^apt-get install -y -q --no-install-recommends cmake ninja-build g\+\+ ' <<<"$out" ||
  echo "$out"

checks_done "install-deps without root"
