#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0
# Compiles the board's UIO driver against Debian 12's kernel headers (package linux-headers-amd64),
# warnings as errors. It is not loaded: this only shows that it builds.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kdir="$(ls -d /lib/modules/*-amd64/build 2>/dev/null | sort -V | tail -n 1 || true)"
if [ -z "$kdir" ] || [ ! -e "$kdir/Makefile" ]; then
  echo "build-check: no Debian kernel headers in /lib/modules/*-amd64/build;" \
       "install linux-headers-amd64" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/uio_tervo.c" "$here/uio_tervo_lines.h" "$here/Kbuild" "$work/"
make -s -C "$kdir" M="$work" KCFLAGS=-Werror modules
test -f "$work/uio_tervo.ko"
echo "build-check: uio_tervo.ko builds against $(basename "$(dirname "$kdir")")"
