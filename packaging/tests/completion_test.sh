#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The bash completion, driven as bash-completion drives it: options from --help, shipped bench
# names after --sim.
set -uo pipefail
bin_dir="$1"
completion="$2"
completion_function=_benchstation
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/completion_checks.sh"

expect "--trace= " "$bin_dir/relaytest16" --tr
expect "--uio= " "$bin_dir/relaytest8" --u
expect "" "$bin_dir/cospoll" --u
expect "--sim " "$bin_dir/cospoll" --si
expect "tervo16-relay3-stuck-on " "$bin_dir/relaytest16" --sim = tervo16-relay3
expect "tervo8-healthy tervo8-relay2-dead " "$bin_dir/relaytest8" --sim tervo8-

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
