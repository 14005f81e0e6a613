#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# cpack -G DEB from this build: the two packages, lintian has no error, their contents and
# dependencies, the DKMS source builds through dkms, and the post-install script sets up the
# operators' group and the programs' capability (run against stand-ins for the system commands).
set -uo pipefail
build_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
has() { grep -qE "$2" <<<"$1"; }
# A sanitizer build goes without fortify (cmake/hardening.cmake); no package is made from one.
sanitized=false
grep -qx 'BENCH_SANITIZE:BOOL=ON' "$build_dir/CMakeCache.txt" && sanitized=true

cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1
check "cpack -G DEB succeeds" [ "$?" -eq 0 ] || cat "$work/cpack.log"
programs=$(ls "$work"/out/benchstation_*_amd64.deb 2>/dev/null)
dkms_deb=$(ls "$work"/out/uio-tervo-dkms_*_all.deb 2>/dev/null)
check "the programs' package" [ -f "$programs" ]
check "the DKMS package" [ -f "$dkms_deb" ]
[ -f "$programs" ] && [ -f "$dkms_deb" ] || { checks_done deb; exit 1; }

# Reproducible: a second cpack makes the same bytes (the archives dated by the commit, the
# changelog too), and nothing in the programs names where the tree was built (build IDs then
# agree between trees). Two whole builds would take over a minute, so their inputs are checked.
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/again" >/dev/null 2>&1
check "a second cpack makes the same packages" \
  [ "$(cd "$work/out" && sha256sum *.deb)" == "$(cd "$work/again" && sha256sum *.deb)" ]
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")
dpkg-deb -x "$programs" "$work/built-root"
# A sanitizer build's checks keep the sources' whole paths.
if ! $sanitized; then
  for program in relaytest16 relaytest8 cospoll; do
    check "$program names no folder of the build ($source_dir)" \
      bash -c '! grep -qaF -e "$1" -e "$2" "$0"' "$work/built-root/usr/bin/$program" "$source_dir" "$build_dir"
  done
fi
commit_date=$(git -C "$source_dir" log -1 --format=%cD 2>/dev/null | sed 's/ +0000$//')
if [ -n "$commit_date" ]; then
  check "the changelog is dated by the commit" \
    zgrep -qF "  $commit_date +0000" "$work/built-root/usr/share/doc/benchstation/changelog.gz"
  check "the packaged files are dated by the commit" \
    [ "$(dpkg-deb --fsys-tarfile "$programs" | tar tv --full-time | awk '{print $4" "$5}' | sort -u)" == \
      "$(TZ=UTC date -d "@$(git -C "$source_dir" log -1 --format=%ct)" '+%F %T')" ]
fi

lintian --fail-on error "$programs" "$dkms_deb" >"$work/lintian" 2>&1
check "lintian reports no error" [ "$?" -eq 0 ]
grep -E '^[EW]:' "$work/lintian"
lintian --pedantic -I "$programs" "$dkms_deb" 2>/dev/null | grep -E '^[EWIPX]:' |
  { if $sanitized; then grep -v ' hardening-no-fortify-functions '; else cat; fi; } >"$work/lintian-all"
check "lintian --pedantic -I reports nothing" [ ! -s "$work/lintian-all" ] || cat "$work/lintian-all"

contents=$(dpkg-deb -c "$programs" | awk '{print $6}')
for program in relaytest16 relaytest8 cospoll; do
  check "$program in /usr/bin" has "$contents" "^\./usr/bin/$program\$"
  check "$program(1), compressed" has "$contents" "^\./usr/share/man/man1/$program\.1\.gz\$"
  check "$program's completion" has "$contents" "^\./usr/share/bash-completion/completions/$program\$"
done
dpkg-deb -x "$programs" "$work/programs-root"
for program in relaytest16 relaytest8 cospoll; do
  page_paths=$(zcat "$work/programs-root/usr/share/man/man1/$program.1.gz" | grep -oE '^\\fI/[^\]*/\\fR$')
  check "$program(1) names the packaged folders" [ "$page_paths" == '\fI/usr/share/benchstation/benches/\fR
\fI/usr/share/doc/benchstation/\fR' ]
done
check "the shipped benches" has "$contents" '^\./usr/share/benchstation/benches/tervo16-healthy\.toml$'
check "the udev rule" has "$contents" '^\./usr/lib/udev/rules\.d/60-uio-tervo\.rules$'
check "the copyright file" has "$contents" '^\./usr/share/doc/benchstation/copyright$'
fields=$(dpkg-deb -f "$programs" Depends)
for dependency in libncurses6 libtomlplusplus3 libc6 adduser libcap2-bin; do
  check "depends on $dependency" has "$fields" "(^|, )$dependency( |,|\$)"
done

dkms_contents=$(dpkg-deb -c "$dkms_deb" | awk '{print $6}')
version=$(dpkg-deb -f "$dkms_deb" Version)
for file in dkms.conf uio_tervo.c uio_tervo_lines.h Kbuild Makefile; do
  check "DKMS source: $file" has "$dkms_contents" "^\./usr/src/uio_tervo-${version//+/\\+}/$file\$"
done
check "the DKMS package is for every architecture" [ "$(dpkg-deb -f "$dkms_deb" Architecture)" == all ]
check "the DKMS package depends on dkms" [ "$(dpkg-deb -f "$dkms_deb" Depends)" == dkms ]
dpkg-deb -x "$dkms_deb" "$work/dkms-root"
check "dkms.conf names the packaged version" \
  grep -qx "PACKAGE_VERSION=\"$version\"" "$work/dkms-root/usr/src/uio_tervo-$version/dkms.conf"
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
for command in addgroup chown chmod setcap dpkg-statoverride udevadm getent; do
  printf '#!/bin/sh\necho "%s $*" >>"$LOG"\n%s\n' "$command" \
    "$(case $command in getent) echo 'exit ${GETENT_STATUS:-2}' ;; dpkg-statoverride) echo 'exit ${OVERRIDE_STATUS:-1}' ;; setcap) echo 'exit ${SETCAP_STATUS:-0}' ;; esac)" \
    >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done
postinst() {  # postinst ENV... : the commands the script ran, one per line
  : >"$work/log"
  env PATH="$work/bin:$PATH" LOG="$work/log" "$@" "$work/control/postinst" configure "" 2>/dev/null
  grep -v '^udevadm\|^getent\|^dpkg-statoverride' "$work/log"
}
expected_fresh="addgroup --quiet --system benchstation"
for program in relaytest16 relaytest8 cospoll; do
  expected_fresh+=$'\n'"chown root:benchstation /usr/bin/$program"$'\n'"chmod 0750 /usr/bin/$program"
  expected_fresh+=$'\n'"setcap cap_sys_rawio+ep /usr/bin/$program"
done
check "postinst: group, owner, mode and capability" [ "$(postinst)" == "$expected_fresh" ]
check "postinst: an existing group is kept" [ "$(postinst GETENT_STATUS=0 | head -1)" == \
  "chown root:benchstation /usr/bin/relaytest16" ]
check "postinst: an administrator's statoverride is left alone" \
  [ "$(postinst GETENT_STATUS=0 OVERRIDE_STATUS=0)" == "" ]
check "postinst: without file capabilities, set-user-ID root" \
  [ "$(postinst GETENT_STATUS=0 SETCAP_STATUS=1 | grep -c '^chmod 4750 /usr/bin/')" -eq 3 ]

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

checks_done "deb"
