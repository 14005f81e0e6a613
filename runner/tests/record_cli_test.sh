#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What a test line keeps of a run, as a shell sees it: the JSON report, the verdict as exit status,
# the waveform (opened with sigrok-cli), bounded cospoll runs, and the files' refusals and endings.
# No terminal here (setsid): the screen is not shown.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

benches="$(cd "$(dirname "$0")/../../sim/benches" && pwd)"
cd "$work" || exit 1
run "12345678" "$bin_dir/relaytest16" --sim="$benches/tervo16-relay3-stuck-on.toml" --fast \
  --report=r.json --vcd=r.vcd --status --dut=SN-0042
check "stuck relay, --status: status 1" [ "$status" -eq 1 ]
check "stuck relay: outcome FAIL, dut, not passed" \
  [ "$(jq -r '[.outcome, .dut, .passed, .ended] | join(" ")' r.json)" == "FAIL SN-0042 false completed" ]
check "stuck relay: bit 3 differs in the loopback rows" \
  [ "$(jq -c '[.tests[] | select(.name == "loopback") | .rows[].differing_bits]' r.json)" == "[[3],[3],[],[]]" ]
check "stuck relay: sixteen response-time channels" \
  [ "$(jq '.tests[] | select(.name == "response-time") | .channels | length' r.json)" -eq 16 ]
# sigrok-cli reads the waveform and writes its changes back out; there, input3 is 1 while relay3 is 0.
sigrok-cli -I vcd:downsample=1000 -i r.vcd -O vcd >r.sigrok.vcd 2>r.sigrok.err
check "sigrok-cli opens the waveform" [ "$?" -eq 0 ]
check "waveform: input3 is 1 while relay3 is 0" awk '
  $1 == "$var" { code[$5] = $4 }
  /^#/ { for (i = 2; i <= NF; ++i) level[substr($i, 2)] = substr($i, 1, 1)
         if (level[code["input3"]] == "1" && level[code["relay3"]] == "0") seen = 1 }
  END { exit !seen }' r.sigrok.vcd
check "waveform: it names its provenance" grep -q '^\$comment relaytest16 .*tervo16-relay3-stuck-on.toml, dut SN-0042, started ' r.vcd
# A DUT that holds the header's keywords stays inside the comment: no wire of its own for a reader.
run "12345678" "$bin_dir/relaytest16" --sim --fast --vcd=e.vcd --dut='SN $end $var wire 1 ! evil $end'
check "waveform: a DUT's \$end does not end the comment" \
  bash -c '[ "$(grep -c "^\$comment" e.vcd)" -eq 1 ] && [ "$(grep "^\$comment" e.vcd | grep -o "\$end" | wc -l)" -eq 1 ] &&
    grep -q "^\$comment .*dut SN ?end ?var wire 1 ! evil ?end, started .* \$end$" e.vcd'
sigrok-cli -I vcd:downsample=1000 -i e.vcd -O vcd 2>/dev/null >e.sigrok.vcd
check "waveform: a DUT's \$var adds no wire for sigrok-cli" \
  bash -c 'grep -q "relay0" e.sigrok.vcd && ! grep -q evil e.sigrok.vcd'

run "12345678" "$bin_dir/relaytest16" --sim="$benches/tervo16-healthy.toml" --fast --report=h.json --status
check "healthy bench, --status: status 0" [ "$status" -eq 0 ]
check "healthy bench: every present test passed" \
  [ "$(jq -c '[.outcome, ([.tests[] | select(has("passed")) | .passed] | unique)]' h.json)" == '["PASS",[true]]' ]
run "12345678" "$bin_dir/relaytest16" --sim="$benches/tervo16-relay3-stuck-on.toml" --fast
check "stuck relay without --status: status 0 as before" [ "$status" -eq 0 ]

run "" timeout 60 "$bin_dir/cospoll" --sim="$benches/quarn16-latch-a-misses-bit-2.toml" --fast \
  --passes=100000 --report=c.json --status
check "bounded cospoll, closed keyboard: ends by itself with status 1" [ "$status" -eq 1 ]
check "bounded cospoll: 100000 passes, failures on checks 1 and 3 only" \
  [ "$(jq -c '.tests[0] | [.passes, [.checks[] | .failures > 0]]' c.json)" == "[100000,[true,false,true,false]]" ]
check "bounded cospoll: one line on standard error with the tally" \
  grep -qE '^cospoll: 100000 passes; failures: check 1: [1-9][0-9]*, check 2: 0, check 3: [1-9][0-9]*, check 4: 0$' <<<"$err"
run "" timeout 60 "$bin_dir/cospoll" --sim="$benches/quarn16-latch-a-misses-bit-2.toml" --fast \
  --passes=100000
check "bounded cospoll with nothing kept: the same tally, status 0" \
  bash -c '[ "$0" -eq 0 ] && grep -qE "^cospoll: 100000 passes; failures: check 1: [1-9][0-9]*, check 2: 0, check 3: [1-9][0-9]*, check 4: 0$" <<<"$1"' "$status" "$err"
run "" "$bin_dir/relaytest16" --sim --fast --passes=5
check "relay program refuses --passes" grep -q "^relaytest16: option '--passes' ends cospoll's poll loop" <<<"$err"

# The files are refused as the trace is, and written on every way out.
printf 'board = "Quarn-16"\n' >q.toml
run "" "$bin_dir/cospoll" --sim=q.toml --fast --passes=3 --report=q.toml
check "report over the bench file: refused" [ "$status" -eq 2 ]
check "report over the bench file: the bench is kept" [ "$(cat q.toml)" == 'board = "Quarn-16"' ]
mkdir folder
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --vcd=folder
check "waveform into a folder: refused in one line" one_line
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --trace=t.trace --report=t.trace
check "report over the trace: refused" grep -q "is also the trace file" <<<"$err"
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --report=/dev/full
check "report that cannot be written: status 2, reason named" \
  bash -c '[ "$0" -eq 2 ] && grep -q "No space left on device" <<<"$1"' "$status" "$err"
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --report=p.json --html=p.json
check "page over the report: refused, the report not begun" \
  bash -c '[ "$0" -eq 2 ] && grep -q "is also the report file" <<<"$1" && [ ! -e p.json ]' "$status" "$err"
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --html=/dev/full --report=f.json
check "page that cannot be written: status 2, reason named, the report says ERROR with the line" \
  bash -c '[ "$0" -eq 2 ] && grep -q "^cospoll: the HTML report file /dev/full could not be written: No space left on device$" <<<"$1" &&
    [ "$(jq -r ".outcome + \" \" + (.exit_status | tostring) + \" \" + (.errors | length | tostring)" f.json)" == "ERROR 2 1" ]' \
  "$status" "$err"
run "12345678" "$bin_dir/relaytest16" --sim="$benches/tervo16-filter5-missing.toml" --fast --html=alone.html
check "page without a JSON report: the run's tests are in it, channel 5 marked" \
  grep -q '<tr data-channel="5" class="marked">' alone.html
run "1" timeout 20 "$bin_dir/relaytest16" --sim --fast --html=k.html
check "closed keyboard: the page is written and says ABORTED" \
  bash -c '[ "$0" -eq 3 ] && grep -q "id=\"outcome\">ABORTED<" k.html' "$status"
# A trace that fails in the middle of a run that goes on to its end (a size limit of 7 KB: above
# the report's some 5.5 KB, below the trace's some 8 KB): completed, but an ERROR.
printf '12345678' >"$work/in"
setsid bash -c 'trap "" XFSZ; ulimit -f 7; exec "$@"' - "$bin_dir/relaytest16" --sim --fast \
  --trace=limited.trace --report=e.json --status <"$work/in" >/dev/null 2>/dev/null
status=$?
check "trace failing mid-run: status 2, report says ERROR with the line" \
  [ "$status $(jq -r '.outcome + " " + .ended + " " + (.errors | length | tostring)' e.json)" == "2 ERROR completed 1" ]
run "1" timeout 20 "$bin_dir/relaytest16" --sim --fast --report=k.json --status
check "closed keyboard: status 3 wins, report says ABORTED" \
  [ "$status $(jq -r '.outcome + " " + .ended' k.json)" == "3 ABORTED keyboard-closed" ]
mkfifo cospoll.keys
setsid "$bin_dir/cospoll" --sim --report=s.json --vcd=s.vcd <cospoll.keys >/dev/null 2>&1 &
pid=$!
exec 3>cospoll.keys
# The signal comes once the run has begun (its waveform, written under its working name, has its
# first lines), however long a loaded machine takes to begin it.
while kill -0 "$pid" 2>/dev/null && ! [ -s s.vcd.incomplete ]; do sleep 0.1; done
sleep 0.3
kill -TERM "$pid"
wait "$pid"
status=$?
exec 3>&-
check "SIGTERM: status 143, report says so" \
  [ "$status $(jq -r '.outcome + " " + .ended' s.json)" == "143 ABORTED signal SIGTERM" ]
check "SIGTERM: the waveform ends with the run's end time" grep -qE '^#[0-9]+$' <(tail -1 s.vcd)

# An empty slot: the screens as they come, then one line saying no board answered; the run is an
# ERROR, status 1 with --status and 0 without; a run cut short is not judged.
no_board_line() {  # no_board_line PROGRAM: err is exactly the line, with a count of reads
  grep -qxE "$1: no board answered at ports 0x300-0x307 \(all [1-9][0-9]* reads returned FF\): check that the board is fitted, set to base address 300 hex, seated and powered, and that its cable is connected" <<<"$err" &&
    [ "$(grep -c 'no board answered' <<<"$err")" -eq 1 ]
}
for program in relaytest16 relaytest8; do
  run "12345678" "$bin_dir/$program" --sim=no-board --fast --report=nb.json --status
  check "$program, no board, --status: status 1" [ "$status" -eq 1 ]
  check "$program, no board: the one line on standard error" no_board_line "$program"
  check "$program, no board: report ERROR, completed, the line its one error" \
    [ "$(jq -r '[.outcome, .ended, .exit_status, (.errors | length), (.errors[0] | startswith("'"$program"': no board answered"))] | join(" ")' nb.json)" == "ERROR completed 1 1 true" ]
  run "12345678" "$bin_dir/$program" --sim=no-board --fast
  check "$program, no board, no --status: status 0" [ "$status" -eq 0 ]
  check "$program, no board, no --status: the line all the same" no_board_line "$program"
done
run "" "$bin_dir/cospoll" --sim=no-board --fast --passes=1000 --report=nbc.json --status
check "cospoll, no board, --status: status 1, ERROR" \
  [ "$status $(jq -r .outcome nbc.json)" == "1 ERROR" ]
check "cospoll, no board: the one line" no_board_line cospoll
run "" "$bin_dir/cospoll" --sim=no-board --fast --passes=1000
check "cospoll, no board, no --status: status 0" [ "$status" -eq 0 ]
run "1" timeout 20 "$bin_dir/relaytest16" --sim=no-board --fast --status
check "no board, closed keyboard: status 3, no verdict" \
  bash -c '[ "$0" -eq 3 ] && ! grep -q "no board answered" <<<"$1"' "$status" "$err"
run "12345678" "$bin_dir/relaytest16" --sim=tervo16-healthy --fast --status
check "healthy bench: nothing said of the board" \
  bash -c '[ "$0" -eq 0 ] && [ -z "$1" ]' "$status" "$err"
cd / || exit 1
checks_done "record cli"
