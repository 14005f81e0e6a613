#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A replay with results in the station's settings is kept as a replay of the recorded run: its
# id, the recording's DUT, marked so by list and show, and never in the yield or the failing
# channels. A recording's DUT is held to what --dut takes.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
cd "$work" || exit 1
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
results="$bin_dir/benchstation-results"
db="$work/station.sqlite"
mkdir -p config/benchstation
printf 'results = "%s"\n' "$db" >config/benchstation/station.toml

# A failing field run of SN-0042, recorded, and a passing run of another unit.
run "12345678" "$bin_dir/relaytest16" --sim=tervo16-relay3-stuck-on --fast --dut=SN-0042 \
  --trace=field.trace --report=field.json
check "field run: recorded" [ "$(sqlite3 "$db" "SELECT count(*) FROM runs")" -eq 1 ]
run "12345678" "$bin_dir/relaytest16" --sim --fast --dut=SN-0043
recorded_id=$(sqlite3 "$db" "SELECT run_id FROM runs WHERE dut = 'SN-0042'")
check "the recording names the run's id" grep -qx "option run-id $recorded_id" field.trace
for what in "yield --json" "yield --json --by=bench" "yield --json --by=day" "channels --json"; do
  # shellcheck disable=SC2086
  "$results" $what >"before-${what// /_}.json"
done

run "" "$bin_dir/relaytest16" --replay=field.trace --fast --report=replay.json --html=replay.html
check "replay: the recorded run's status, nothing on standard error" \
  bash -c '[ "$0" -eq 0 ] && [ -z "$1" ]' "$status" "$err"
check "replay: kept in the database beside the two runs" \
  [ "$(sqlite3 "$db" "SELECT count(*) FROM runs")" -eq 3 ]
check "replay: of the recorded run, its DUT, on the recorded bench, never a first run" \
  [ "$(sqlite3 "$db" "SELECT replay_of || ' ' || dut || ' ' || bench || ' ' || first_attempt
        FROM runs WHERE replay_of IS NOT NULL")" == \
    "$recorded_id SN-0042 $(sed -n 's/^option sim //p' field.trace) 0" ]
check "replay: its tests as the run's, to the nanosecond (the interrupt's latency too)" \
  cmp -s <(jq -S .tests field.json) <(jq -S .tests replay.json)
check "replay: the interrupt's latency is the run's, not the wait's start" \
  [ "$(jq '.tests[] | select(.name == "interrupt").longest_latency_ns' replay.json)" -gt 1000 ]
check "replay: its report says whose replay it is" \
  [ "$(jq -r .replay_of replay.json)" == "$recorded_id" ]
check "replay: its page says whose replay it is" \
  grep -qF "<dt>Replay of</dt><dd>the recorded run $recorded_id</dd>" replay.html
for what in "yield --json" "yield --json --by=bench" "yield --json --by=day" "channels --json"; do
  # shellcheck disable=SC2086
  "$results" $what >after.json
  check "$what: as before the replay" cmp -s "before-${what// /_}.json" after.json
done
replay_id=$(sqlite3 "$db" "SELECT run_id FROM runs WHERE replay_of IS NOT NULL")
run "" "$results" list
check "list: the replay marked with the run it replayed" \
  grep -q "^${replay_id:0:8} .* FAIL, replay of ${recorded_id:0:8} " <<<"$out"
check "list: the recorded run not marked" \
  bash -c 'grep "^${0:0:8} " <<<"$1" | grep -qv replay' "$recorded_id" "$out"
run "" "$results" list --json
check "list --json: replay_of of each" \
  [ "$(jq -c "map(.replay_of)" <<<"$out")" == "[\"$recorded_id\",null,null]" ]
run "" "$results" show "$replay_id"
check "show: the replay's report names the recorded run" grep -q "\"replay_of\": \"$recorded_id\"" <<<"$out"

# A recording whose DUT a run would refuse is refused before the replay, in one line.
for dut in $'SN\e[2J' "$(head -c 5000 /dev/zero | tr '\0' D)"; do
  sed "s/^option dut .*/option dut $dut/" field.trace >bad-dut.trace
  run "" "$bin_dir/relaytest16" --replay=bad-dut.trace --fast
  check "recording's DUT of ${#dut} bytes: status 2, one line" \
    bash -c '[ "$0" -eq 2 ] && [ "$(wc -l <<<"$1")" -eq 1 ] &&
      grep -q "names a DUT that a run would refuse" <<<"$1"' "$status" "$err"
done
check "no replay of a refused DUT kept" [ "$(sqlite3 "$db" "SELECT count(*) FROM runs")" -eq 3 ]
run "" "$bin_dir/relaytest16" --replay=field.trace --fast --dut=SN-9
check "--dut with --replay: a usage mistake" \
  bash -c '[ "$0" -eq 2 ] && grep -q -- "--dut has no use with --replay" <<<"$1"' "$status" "$err"

checks_done "replay results"
