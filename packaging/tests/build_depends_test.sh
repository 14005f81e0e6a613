#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What the build needs is written twice: scripts/install-deps installs it, debian/control's
# Build-Depends asks for it (a clean build machine has only those). Every package the first
# installs for the build must be in the second, and --tests must bring what dpkg-buildpackage
# needs besides (debhelper and its add-ons, build-essential).
set -uo pipefail
source_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

build_packages=$(awk '/^packages=\(/ { inside = 1; sub(/^packages=\(/, "") }
                      inside { line = $0; sub(/\).*/, "", line); print line; if ($0 ~ /\)/) exit }' \
                 "$source_dir/scripts/install-deps" | tr -s ' ' '\n' | sed '/^$/d')
build_depends=$(awk '/^Build-Depends:/ { inside = 1; sub(/^Build-Depends:/, ""); print; next }
                     inside && /^[ \t]/ { print; next } { inside = 0 }' "$source_dir/debian/control" |
                tr ',' '\n' | sed -E 's/\(.*\)//; s/^[ \t]+//; s/[ \t]+$//' | sed '/^$/d')
check "install-deps names build packages" [ "$(wc -l <<<"$build_packages")" -gt 5 ]
for package in $build_packages; do
  check "debian/control's Build-Depends has $package, which install-deps installs for the build" \
    grep -qx "$package" <<<"$build_depends"
done
tests_line=$(awk '/= "--tests" \]; then/ { inside = 1 } inside { print } inside && /^fi/ { exit }' \
             "$source_dir/scripts/install-deps")
for needed in $build_depends; do
  case $needed in
    debhelper-compat) needed=debhelper ;;
    dh-sequence-dkms) needed=dh-dkms ;;
    dh-sequence-bash-completion) needed=bash-completion ;;
    *) continue ;;
  esac
  check "install-deps --tests installs $needed (dpkg-buildpackage)" grep -qw -- "$needed" <<<"$tests_line"
done
check "install-deps --tests installs build-essential (dpkg-buildpackage)" \
  grep -qw build-essential <<<"$tests_line"

checks_done "build depends"
