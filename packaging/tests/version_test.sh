#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The version from git, in a repository of its own: each commit sorts above its parent for dpkg
# (whatever the hashes), before the first release tag and after it; a tagged commit is the
# release; uncommitted changes sort after their commit; outside git it is the project version.
set -uo pipefail
script="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
repo="$work/repo"
version() { cmake -DSOURCE_DIR="${1:-$repo}" -DFALLBACK=0.1.0 -P "$script" 2>&1; }
commit() { echo "$1" >>"$repo/file" && git -C "$repo" add file && git -C "$repo" commit -qm "$1"; }
sorts_above() { dpkg --compare-versions "$1" gt "$2" || { echo "$1 is not above $2"; false; }; }
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.org GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
git init -q "$repo"

versions=()
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
  commit "$n"
  versions+=("$(version)")
done
check "the first commit's version" \
  [ "${versions[0]}" == "0.1.0+1.g$(git -C "$repo" rev-parse --short=7 HEAD~11)" ]
in_order=true
for n in $(seq 1 11); do sorts_above "${versions[n]}" "${versions[n - 1]}" || in_order=false; done
check "every commit sorts above its parent" $in_order
last="${versions[11]}"
echo more >>"$repo/file"
check "uncommitted changes: .dirty" [ "$(version)" == "$last.dirty" ]
check "uncommitted changes sort after their commit" sorts_above "$(version)" "$last"
git -C "$repo" commit -qam 13
git -C "$repo" tag v0.2.0
check "a tagged commit is its release" [ "$(version)" == 0.2.0 ]
check "the release sorts above the commits before it" sorts_above 0.2.0 "$last"
commit 14
check "a commit after the tag" [ "$(version)" == "0.2.0+1.g$(git -C "$repo" rev-parse --short=7 HEAD)" ]
check "it sorts above the release" sorts_above "$(version)" 0.2.0
mkdir "$work/plain"
check "outside git: the project version" [ "$(version "$work/plain")" == 0.1.0 ]

checks_done "version"
