#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# dpkg-buildpackage -us -uc -b in two clones of this checkout (its uncommitted changes too), in
# folders of different names: the same packages byte for byte, versioned and dated by the commit;
# lintian --pedantic -I reports nothing; the packaged programs are hardened; the contents, the
# dependencies and the DKMS source, which dkms builds; the maintainer scripts and the launchers
# (run against stand-ins for the system commands and the installed programs).
set -uo pipefail
source_dir="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../testing/shell_checks.sh"
has() { grep -qE "$2" <<<"$1"; }
if [ ! -e "$source_dir/.git" ]; then
  echo "deb: $source_dir is not a git checkout; the packages are built from a clone of one" >&2
  exit 1
fi

clone() {  # clone FROM DIR: the checkout FROM as it stands, committed or not
  git clone -q "$1" "$2" &&
    { git -C "$1" diff --binary HEAD | git -C "$2" apply --allow-empty; } &&
    git -C "$1" ls-files -z --others --exclude-standard |
    (cd "$1" && tar --null -T - -cf -) | tar -C "$2" -xf -
}
build() {  # build DIR LOG: the packages, beside DIR
  (cd "$1" && DEB_BUILD_OPTIONS=parallel=4 dpkg-buildpackage -us -uc -b) >"$2" 2>&1
}
mkdir -p "$work/one" "$work/two"
# The checkout may gain a commit while the packages build (a merge into it): both builds and
# every version and date below come from the first clone, taken once.
built="$work/one/benchstation"
clone "$source_dir" "$built" && clone "$built" "$work/two/other-name" ||
  { echo "deb: cannot clone $source_dir"; exit 1; }
version=$(cmake -DSOURCE_DIR="$built" -DFALLBACK=0.1.0 -P "$built/cmake/version.cmake" 2>&1)
# git prints the day of the month unpadded (%cD), the changelog as date -R does.
commit_date=$(LC_ALL=C date -u -R -d "@$(git -C "$built" log -1 --format=%ct)" | sed 's/ +0000$//')
commit_time=$(git -C "$built" log -1 --format=%ct)
build "$built" "$work/one.log" &
first=$!
build "$work/two/other-name" "$work/two.log"
second_status=$?
wait $first
check "dpkg-buildpackage succeeds" [ "$?" -eq 0 ] || tail -n 30 "$work/one.log"
check "dpkg-buildpackage succeeds in a folder of another name" [ "$second_status" -eq 0 ] ||
  tail -n 30 "$work/two.log"

out="$work/one"
programs="$out/benchstation_${version}_amd64.deb"
dbgsym="$out/benchstation-dbgsym_${version}_amd64.deb"
dkms_deb="$out/uio-tervo-dkms_${version}_all.deb"
for deb in "$programs" "$dbgsym" "$dkms_deb"; do
  check "${deb##*/}, versioned as git describes the commit" [ -f "$deb" ]
done
[ -f "$programs" ] && [ -f "$dkms_deb" ] || { checks_done deb; exit 1; }

# Reproducible: dated by the commit, and nothing in them names the folder they were built in.
check "two builds make the same packages" \
  [ "$(cd "$out" && sha256sum ./*.deb)" == "$(cd "$work/two" && sha256sum ./*.deb)" ]
root="$work/programs-root"
dpkg-deb -x "$programs" "$root"
check "the changelog's first entry is the package's version" \
  [ "$(zcat "$root/usr/share/doc/benchstation/changelog.gz" | head -1)" == \
    "benchstation ($version) unstable; urgency=medium" ]
check "the changelog is dated by the commit" \
  zgrep -qF " -- benchstation developers <benchstation@example.org>  $commit_date +0000" \
  "$root/usr/share/doc/benchstation/changelog.gz"
check "the packaged files are dated by the commit" \
  [ "$(dpkg-deb --fsys-tarfile "$programs" | tar tv --full-time | awk '{print $4" "$5}' | sort -u)" == \
    "$(TZ=UTC date -d "@$commit_time" '+%F %T')" ]
check "the programs report the package's version" \
  [ "$("$root/usr/libexec/benchstation/relaytest16" --version | head -1)" == \
    "relaytest16 (benchstation) $version" ]

lintian --pedantic -I "$programs" "$dbgsym" "$dkms_deb" 2>/dev/null | grep -E '^[EWIPX]:' >"$work/lintian"
check "lintian --pedantic -I reports nothing" [ ! -s "$work/lintian" ] || cat "$work/lintian"
"$here/hardening_test.sh" "$root/usr/libexec/benchstation" fortified >"$work/hardening" 2>&1
check "the packaged programs are hardened" [ "$?" -eq 0 ] || cat "$work/hardening"

contents=$(dpkg-deb -c "$programs" | awk '{print $6}')
for program in relaytest16 relaytest8 cospoll; do
  check "$program's launcher in /usr/bin" has "$contents" "^\./usr/bin/$program\$"
  check "$program in /usr/libexec/benchstation" has "$contents" "^\./usr/libexec/benchstation/$program\$"
  check "$program(1), compressed" has "$contents" "^\./usr/share/man/man1/$program\.1\.gz\$"
  check "$program's completion" has "$contents" "^\./usr/share/bash-completion/completions/$program\$"
  page_paths=$(zcat "$root/usr/share/man/man1/$program.1.gz" | grep -oE '^\\fI/[^\]*/\\fR$')
  check "$program(1) names the packaged folders" [ "$page_paths" == '\fI/usr/share/benchstation/benches/\fR
\fI/usr/share/doc/benchstation/\fR' ]
  build_id=$(readelf -n "$root/usr/libexec/benchstation/$program" | awk '/Build ID/ { print $3 }')
  check "$program's debug symbols in the -dbgsym package" \
    has "$(dpkg-deb -c "$dbgsym")" "/usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug\$"
done
check "benchstation-results in /usr/bin, the program itself" \
  grep -q '^.ELF' "$root/usr/bin/benchstation-results"
check "benchstation-results(1), compressed" has "$contents" '^\./usr/share/man/man1/benchstation-results\.1\.gz$'
check "benchstation-results's completion" \
  has "$contents" '^\./usr/share/bash-completion/completions/benchstation-results$'
check "nothing in /usr/libexec/benchstation but the three programs, each with its launcher" \
  [ "$(ls "$root/usr/libexec/benchstation" | tr '\n' ' ')" == "cospoll relaytest16 relaytest8 " ]
check "benchstation-results in /usr/bin, for anyone" has "$contents" '^\./usr/bin/benchstation-results$'
check "benchstation-results(1) and its completion" \
  bash -c 'grep -qx "./usr/share/man/man1/benchstation-results.1.gz" <<<"$0" &&
           grep -qx "./usr/share/bash-completion/completions/benchstation-results" <<<"$0"' "$contents"
check "the shipped benches" has "$contents" '^\./usr/share/benchstation/benches/tervo16-healthy\.toml$'
check "the udev rule" has "$contents" '^\./lib/udev/rules\.d/60-uio-tervo\.rules$'
check "the copyright file" has "$contents" '^\./usr/share/doc/benchstation/copyright$'
fields=$(dpkg-deb -f "$programs" Depends)
for dependency in libncurses6 libc6 adduser libcap2-bin libsqlite3-0; do
  check "depends on $dependency" has "$fields" "(^|, )$dependency( |,|\$)"
done
# PostgreSQL's client is loaded only by a station that records on a server: recommended, which
# apt installs unless told not to, and named by the run that finds it missing.
check "recommends libpq5, does not depend on it" \
  bash -c '[[ "$0" =~ (^|,\ )libpq5( |,|$) ]] && ! [[ "$1" =~ libpq5 ]]' \
  "$(dpkg-deb -f "$programs" Recommends)" "$fields"
# The driver gives the programs the board's ports: they need it, and no privilege.
check "depends on the board's driver of its own version" \
  has "$fields" "(^|, )uio-tervo-dkms \(= ${version//+/\\+}\)(,|\$)"
check "the udev rule gives the driver's port device to the group" \
  grep -qx 'SUBSYSTEM=="misc", KERNEL=="tervo-ports", GROUP="benchstation", MODE="0660"' \
  "$root/lib/udev/rules.d/60-uio-tervo.rules"

dkms_contents=$(dpkg-deb -c "$dkms_deb" | awk '{print $6}')
for file in dkms.conf uio_tervo.c uio_tervo_lines.h Kbuild Makefile; do
  check "DKMS source: $file" has "$dkms_contents" "^\./usr/src/uio_tervo-${version//+/\\+}/$file\$"
done
check "nothing else under /usr/src" \
  [ "$(grep -c '^\./usr/src/[^/]*/$' <<<"$dkms_contents")" -eq 1 ]
check "the DKMS package is for every architecture" [ "$(dpkg-deb -f "$dkms_deb" Architecture)" == all ]
check "the DKMS package depends on dkms" has "$(dpkg-deb -f "$dkms_deb" Depends)" '^dkms( |$)'
# dkms signs the module with a key of the machine's own, which it makes with openssl.
check "the DKMS package depends on openssl" has "$(dpkg-deb -f "$dkms_deb" Depends)" '(^|, )openssl( |,|$)'
dpkg-deb -x "$dkms_deb" "$work/dkms-root"
check "dkms.conf names the packaged version" \
  grep -qx "PACKAGE_VERSION=\"$version\"" "$work/dkms-root/usr/src/uio_tervo-$version/dkms.conf"
dpkg-deb -e "$dkms_deb" "$work/dkms-control"
check "the DKMS scripts name the packaged version" \
  [ "$(grep -hx "DKMS_VERSION=$version" "$work/dkms-control/postinst" "$work/dkms-control/prerm" | wc -l)" -eq 2 ]
kernel=$(ls /lib/modules | grep -- '-amd64$' | sort -V | tail -n 1)
if [ -n "$kernel" ] && [ -e "/lib/modules/$kernel/build/Makefile" ]; then
  mkdir "$work/dkms-tree"
  # Built in a tree of its own, unsigned (no signing key is made): nothing of the system changes.
  # dkms is in /usr/sbin, which an ordinary user's PATH leaves out.
  PATH="$PATH:/usr/sbin:/sbin" sign_file=/nonexistent \
    dkms build -m uio_tervo -v "$version" -k "$kernel" --sourcetree "$work/dkms-root/usr/src" \
    --dkmstree "$work/dkms-tree" >"$work/dkms.log" 2>&1
  check "dkms builds the module from the packaged source" \
    [ -f "$work/dkms-tree/uio_tervo/$version/$kernel/x86_64/module/uio_tervo.ko" ] || cat "$work/dkms.log"
else
  check "kernel headers for the DKMS build (install linux-headers-amd64)" false
fi

# The post-install script, with every system command it runs replaced by one that logs.
dpkg-deb -e "$programs" "$work/control"
check "postinst is executable" [ -x "$work/control/postinst" ]
mkdir "$work/bin"
# getcap prints GETCAP_OUTPUT, a capability an earlier version of the package set.
for command in addgroup chown chmod setcap getcap dpkg-statoverride udevadm getent; do
  printf '#!/bin/sh\necho "%s $*" >>"$LOG"\n%s\n' "$command" \
    "$(case $command in getent) echo 'exit ${GETENT_STATUS:-2}' ;; dpkg-statoverride) echo 'exit ${OVERRIDE_STATUS:-1}' ;; setcap) echo 'exit ${SETCAP_STATUS:-0}' ;; getcap) echo '[ -z "${GETCAP_OUTPUT:-}" ] || echo "$1 $GETCAP_OUTPUT"' ;; esac)" \
    >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done
postinst() {  # postinst ENV... : the commands the script ran, one per line
  : >"$work/log"
  env PATH="$work/bin:$PATH" LOG="$work/log" "$@" "$work/control/postinst" configure "" 2>/dev/null
  grep -v '^udevadm\|^getent\|^dpkg-statoverride\|^getcap' "$work/log"
}
expected_fresh="addgroup --quiet --system benchstation"
for program in relaytest16 relaytest8 cospoll; do
  path=/usr/libexec/benchstation/$program
  expected_fresh+=$'\n'"chown root:benchstation $path"$'\n'"chmod 0750 $path"
done
check "postinst: group, owner and mode, no capability" [ "$(postinst)" == "$expected_fresh" ]
check "postinst: an existing group is kept" [ "$(postinst GETENT_STATUS=0 | head -1)" == \
  "chown root:benchstation /usr/libexec/benchstation/relaytest16" ]
check "postinst: an administrator's statoverride is left alone" \
  [ "$(postinst GETENT_STATUS=0 OVERRIDE_STATUS=0)" == "" ]
check "postinst: the capability an earlier version set is taken away" \
  [ "$(postinst GETENT_STATUS=0 GETCAP_OUTPUT=cap_sys_rawio=ep | grep -c '^setcap -r /usr/libexec/benchstation/')" -eq 3 ]

# The post-removal script, with the stand-ins and a udev that runs (its /run/udev made here).
check "postrm is executable" [ -x "$work/control/postrm" ]
mkdir "$work/run-udev"
sed "s|/run/udev|$work/run-udev|" "$work/control/postrm" >"$work/postrm" && chmod +x "$work/postrm"
postrm() {  # postrm ACTION: the commands the script ran, one per line
  : >"$work/log"
  env PATH="$work/bin:$PATH" LOG="$work/log" "$work/postrm" "$1" 2>/dev/null
  cat "$work/log"
}
check "postrm remove: udev reloads its rules" [ "$(postrm remove)" == "udevadm control --reload-rules" ]
check "postrm purge: udev reloads its rules, the group stays" \
  [ "$(postrm purge)" == "udevadm control --reload-rules" ]
check "postrm upgrade: nothing to do" [ -z "$(postrm upgrade)" ]

# A launcher, with the installed program a stand-in here and id answering for the group database.
mkdir "$work/libexec" "$work/id-bin"
sed "s|/usr/libexec/benchstation/|$work/libexec/|" "$root/usr/bin/relaytest16" >"$work/launcher"
chmod +x "$work/launcher"
printf '#!/bin/sh\nprintf "[%%s]" "$@"\nexit 7\n' >"$work/libexec/relaytest16"
printf '#!/bin/sh\ncase "$1" in -un) echo op1 ;; -Gn) echo "op1 ${GROUPS_OF_OP1:-}" ;; esac\n' \
  >"$work/id-bin/id"
chmod +x "$work/id-bin/id" "$work/libexec/relaytest16"
launch() {  # launch ENV...: the launcher with three arguments; sets status, out and err
  run "" env PATH="$work/id-bin:$PATH" "$@" "$work/launcher" --sim "two words" ""
}
ran_program() { [ "$status" -eq 7 ] && [ "$out" == "[--sim][two words][]" ] && [ -z "$err" ]; }
refused() {  # refused LINE-PATTERN: one line on standard error, nothing else, status 126
  one_line && [ "$status" -eq 126 ] && [ -z "$out" ] && has "$err" "$1"
}
launch
check "launcher: a member runs the program, its arguments as given, its status" ran_program ||
  echo "status $status, out '$out', err '$err'"
chmod 0644 "$work/libexec/relaytest16"  # what a non-member meets: no right to run it
launch
check "launcher: a non-member gets one line naming the group and the remedy, status 126" \
  refused "^relaytest16: only the members of the group benchstation may run it; an administrator adds you with 'adduser op1 benchstation' \(it takes effect at your next login\)\$" ||
  echo "status $status, out '$out', err '$err'"
launch GROUPS_OF_OP1=benchstation
check "launcher: a member whose login began before says to log in again" \
  refused "^relaytest16: .*log out and in again \(or run 'newgrp benchstation'\)\$" ||
  echo "status $status, out '$out', err '$err'"
rm "$work/libexec/relaytest16"
launch
check "launcher: a program that is not there is not found, status 127" [ "$status" -eq 127 ]

checks_done "deb"
