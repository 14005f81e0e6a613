#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs as a shell sees them: exit statuses, one-line errors, keys from standard input,
# text to standard output, the trace file. No terminal here (setsid): the screen is not shown.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

for program in relaytest16 relaytest8 cospoll; do
  bin="$bin_dir/$program"
  run "" "$bin"
  check "$program without options: status 2" [ "$status" -eq 2 ]
  check "$program without options: one line naming --sim" one_line
  check "$program without options: remedy" grep -q -- "--sim" <<<"$err"

  run "" "$bin" --fats
  check "$program unknown option: status 2" [ "$status" -eq 2 ]
  check "$program unknown option: the two GNU lines" [ "$err" == "$program: unrecognized option '--fats'
Try '$program --help' for more information." ]

  # A bench name that is neither a file nor a shipped bench is a mistake on the command line.
  run "" "$bin" --sim=nonexistent --fast
  check "$program unknown bench name: status 2" [ "$status" -eq 2 ]
  check "$program unknown bench name: the cause, then the Try line" [ "$err" == "$program: no bench file 'nonexistent' here and no shipped bench of that name; --list-benches names the shipped ones
Try '$program --help' for more information." ]

  run "" "$bin" --help
  check "$program --help: status 0" [ "$status" -eq 0 ]
  check "$program --help: usage line first" [ "$(head -1 <<<"$out")" == "Usage: $program [OPTION]..." ]

  printf 'board = "Tervo-16"\n[faults]\nrelay_stuk_on = [3]\n' >"$work/typo.toml"
  run "" "$bin" --sim="$work/typo.toml" --fast
  check "$program bench typo: status 2" [ "$status" -eq 2 ]
  check "$program bench typo: one line with file, line and key" \
    grep -qF "$work/typo.toml:3: key 'faults.relay_stuk_on': unknown key" <<<"$err"
  check "$program bench typo: nothing on standard output" [ -z "$out" ]

  run "" "$bin" --sim --fast --trace=/nonexistent/dir/run.trace
  check "$program unwritable trace: status 2" [ "$status" -eq 2 ]
  check "$program unwritable trace: one line" one_line

  run "" "$bin" --version
  check "$program --version" grep -q "^$program (benchstation) " <<<"$out"
done

run "" "$bin_dir/cospoll" --help
check "cospoll --help offers no --uio" bash -c '! grep -q -- --uio <<<"$0"' "$out"

# The bench file given as the word after --sim: the stuck relay shows in the response-time table.
run "12345678" "$bin_dir/relaytest16" --sim "$(dirname "$0")/../../sim/benches/tervo16-relay3-stuck-on.toml" --fast
check "--sim FILE: status 0" [ "$status" -eq 0 ]
check "--sim FILE: that bench ran" grep -qF " Test FAILED" <<<"$out"

# A bench of another board: one line says so, and the program runs on it.
run "12345678" "$bin_dir/relaytest16" --sim=quarn16-healthy --fast
check "another board: status 0" [ "$status" -eq 0 ]
check "another board: one line naming both" [ "$err" == "relaytest16: the bench has a Quarn-16 board, which relaytest16 does not test (it tests Tervo-16, Tervo-8); running on it anyway" ]
check "another board: the run went on" grep -qF "Displaying TTL inputs(Tervo-8 only)..." <<<"$out"
run "12345678" "$bin_dir/relaytest16" --sim=tervo8-healthy --fast
check "a Tervo-8 bench is one of relaytest16's" [ -z "$err" ]
# Each program's own board, as its profile names it, is what another is told apart from.
run "12345678" "$bin_dir/relaytest8" --sim=tervo16-healthy --fast
check "another board for relaytest8: it tests the Tervo-8" [ "$(head -n 1 <<<"$err")" == "relaytest8: the bench has a Tervo-16 board, which relaytest8 does not test (it tests Tervo-8); running on it anyway" ]
run "" "$bin_dir/cospoll" --sim=tervo8-healthy --fast --passes=10
check "another board for cospoll: it tests the Quarn-16" [ "$(head -n 1 <<<"$err")" == "cospoll: the bench has a Tervo-8 board, which cospoll does not test (it tests Quarn-16); running on it anyway" ]
run "" "$bin_dir/cospoll" --sim=quarn16-healthy --fast --passes=10
check "a Quarn-16 bench is cospoll's" [ "$(head -n 1 <<<"$err")" == "cospoll: 10 passes; failures: check 1: 0, check 2: 0, check 3: 0, check 4: 0" ]

# relaytest16 run unattended: standard input's bytes are the keys, the text goes to standard output.
run "12345678" "$bin_dir/relaytest16" --sim --fast --trace="$work/run.trace"
check "unattended relaytest16: status 0" [ "$status" -eq 0 ]
check "unattended relaytest16: no message" [ -z "$err" ]
check "unattended relaytest16: its texts on standard output" grep -qF " Test PASSED" <<<"$out"
check "unattended relaytest16: the TTL display's heading" \
  grep -qF "Displaying TTL inputs(Tervo-8 only)..." <<<"$out"
check "trace: header" [ "$(head -1 "$work/run.trace")" == "# bench-time-ns R|W port value" ]
check "trace: the format line" [ "$(sed -n 3p "$work/run.trace")" == "format 2" ]
check "trace: the start-up write first" \
  [ "$(grep -m1 -E '^[0-9]+ [RW] ' "$work/run.trace" | cut -d' ' -f2-)" == "W 0302 00" ]
check "trace: its accesses end with the interrupt line given back" \
  grep -qE '^[0-9]+ W 0021 B8$' <(grep -E '^[0-9]+ [RW] ' "$work/run.trace" | tail -3)
check "trace: the run's end last, with its status" \
  grep -qE '^[0-9]+ end [0-9]+ status 0 screen [0-9a-f]{16}$' <(tail -1 "$work/run.trace")

# The recording replayed with no bench: the same text on standard output and the same status.
run "" "$bin_dir/relaytest16" --replay="$work/run.trace" --fast
check "replay: status 0" [ "$status" -eq 0 ]
check "replay: no message" [ -z "$err" ]
check "replay: the texts of the run" grep -qF " Test PASSED" <<<"$out"
run "" "$bin_dir/cospoll" --replay="$work/run.trace" --fast
check "replay: another program's recording is refused" [ "$status" -eq 2 ]
check "replay: refused in one line naming the program" \
  [ "$err" == "cospoll: $work/run.trace is a recording of relaytest16, not of cospoll: replay it with relaytest16 --replay" ]
run "" "$bin_dir/relaytest16" --replay="$work/run.trace" --sim
check "replay: with --sim a usage mistake" [ "$status" -eq 2 ]

# A bound poll loop: the replay ends it where the run's bound did, with the same tally and text.
run "" "$bin_dir/cospoll" --sim=quarn16-changes-during-polls --fast --passes=3000 --status \
  --trace="$work/poll.trace"
recorded_out=$out recorded_err=$err recorded_status=$status
run "" "$bin_dir/cospoll" --replay="$work/poll.trace"
check "replay of a bound poll: its status" [ "$status" -eq "$recorded_status" ]
check "replay of a bound poll: its text" [ "$out" == "$recorded_out" ]
check "replay of a bound poll: its tally" [ "$err" == "$recorded_err" ]
# The first read of port A answers 5A: the text the program prints from it is not the recorded one.
sed 's/^0 R 0301 00$/0 R 0301 5A/' "$work/poll.trace" >"$work/flipped.trace"
check "replay of a changed recording: the read changed" \
  bash -c '! cmp -s "$0" "$1"' "$work/poll.trace" "$work/flipped.trace"
run "" "$bin_dir/cospoll" --replay="$work/flipped.trace"
check "replay of a changed recording: status 4" [ "$status" -eq 4 ]
check "replay of a changed recording: one line" one_line
check "replay of a changed recording: where it left it" \
  grep -qE '^cospoll: the replay left its recording at access [0-9]+ \(call [0-9]+\): the program ' <<<"$err"

# A run that --seconds ended, live and on the fast clock, replays to the same end.
for pace in "" --fast; do
  run "" "$bin_dir/cospoll" --sim $pace --seconds=0.05 --trace="$work/seconds.trace"
  recorded_line="$err"
  run "" "$bin_dir/cospoll" --replay="$work/seconds.trace"
  check "replay of a --seconds run ${pace:-live}: status 0 and the same passes" \
    bash -c '[ "$0" -eq 0 ] && [ "$1" == "$2" ] && grep -q "^cospoll: [0-9]* passes" <<<"$1"' \
    "$status" "$err" "$recorded_line"
done

# The pace of a run and of its replay, as its recording names it and as the report's clock: a
# replay keeps its own time, flat out where its run went flat out or with --fast, and never the
# wall's, even of a run on the real board (its recording made here from the live one's).
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --trace="$work/pace-fast.trace" \
  --report="$work/pace-fast.json"
check "pace: a --sim --fast run is recorded fast" \
  bash -c 'grep -qx "option pace fast" "$0" && [ "$(jq -r .clock "$1")" == fast ]' \
  "$work/pace-fast.trace" "$work/pace-fast.json"
run "" "$bin_dir/cospoll" --sim --passes=3 --trace="$work/pace-live.trace"
check "pace: a --sim run is recorded live" grep -qx "option pace live" "$work/pace-live.trace"
sed 's/^option sim .*/option board 0x300/; s/^option pace live$/option pace wall/' \
  "$work/pace-live.trace" >"$work/pace-wall.trace"
for each in pace-fast.trace::fast pace-live.trace::live pace-live.trace:--fast:fast \
  pace-wall.trace::live pace-wall.trace:--fast:fast; do
  IFS=: read -r recording flag clock <<<"$each"
  rm -f "$work/pace.json"
  run "" "$bin_dir/cospoll" --replay="$work/$recording" $flag --report="$work/pace.json"
  check "pace: the replay of $recording ${flag:-alone} runs $clock" \
    bash -c '[ "$0" -eq 0 ] && [ "$(jq -r .clock "$1")" == "$2" ]' "$status" "$work/pace.json" "$clock"
done

# A closed standard output must not become the trace file.
printf '12345678' >"$work/in"
setsid "$bin_dir/relaytest16" --sim --fast --trace="$work/closed.trace" <"$work/in" >&- 2>/dev/null
check "closed stdout: the run still ends normally" [ "$?" -eq 0 ]
check "closed stdout: the trace file holds only the trace" \
  bash -c "! grep -q 'Tervo' '$work/closed.trace' && head -1 '$work/closed.trace' | grep -q '^# bench-time-ns'"

# Keys running out while the program waits: status 3 and one line, never a hang.
run "1" timeout 20 "$bin_dir/relaytest16" --sim --fast
check "closed keyboard: status 3" [ "$status" -eq 3 ]
check "closed keyboard: one line" one_line
run "" timeout 20 "$bin_dir/cospoll" --sim --fast
check "cospoll, closed keyboard: status 3" [ "$status" -eq 3 ]

# Text sent to standard output is out by the time the program waits for its key.
mkfifo "$work/keys"
setsid "$bin_dir/relaytest16" --sim --fast <"$work/keys" >"$work/live.out" 2>&1 &
pid=$!
exec 3>"$work/keys"
# As long as it takes on a loaded machine: a program that never shows the prompt is ended by the
# test's timeout, one that ends without it fails the check.
while kill -0 "$pid" 2>/dev/null && ! grep -q "hit any key" "$work/live.out" 2>/dev/null; do sleep 0.1; done
check "standard output is flushed before a key wait" grep -q "hit any key to start loopback test." "$work/live.out"
kill -TERM "$pid"
wait "$pid"
status=$?
exec 3>&-
check "SIGTERM: status 143" [ "$status" -eq 143 ]

# Names and values with control characters in them are escaped: every message stays one line.
run "" "$bin_dir/relaytest16" --sim --fast --trace="$work/no
such/run.trace"
check "trace path with a line feed: one line" one_line
check "trace path with a line feed: escaped" grep -qF 'no\x0Asuch/run.trace' <<<"$err"
run "" "$bin_dir/relaytest16" --sim="$work/$(printf 'esc\033[2J')"
check "bench path with an escape: one line" one_line
check "bench path with an escape: no raw escape" bash -c "! grep -q $'\033' '$work/err'"

# Trace files: what cannot be right is refused before anything is touched.
bin="$bin_dir/relaytest16"
mkfifo "$work/trace.fifo"
run "12345678" timeout 20 "$bin" --sim --fast --trace="$work/trace.fifo"
check "trace FIFO without a reader: status 2, no hang" [ "$status" -eq 2 ]
check "trace FIFO without a reader: named" grep -qF "a FIFO that no one reads" <<<"$err"
# The reader counts only once it is inside its open of the FIFO, which a loaded machine can delay:
# until then the program rightly refuses, so try again, and never wait on a reader that got no writer.
timeout 60 cat "$work/trace.fifo" >"$work/fifo.out" &
reader=$!
for _ in $(seq 100); do
  run "12345678" timeout 20 "$bin" --sim --fast --trace="$work/trace.fifo"
  [ "$status" -eq 2 ] && grep -qF "a FIFO that no one reads" <<<"$err" || break
  sleep 0.1
done
[ "$status" -eq 0 ] || kill "$reader" 2>/dev/null
wait "$reader"
check "trace FIFO with a reader: status 0" [ "$status" -eq 0 ]
check "trace FIFO with a reader: the trace went through" grep -q "^# bench-time-ns" "$work/fifo.out"
cp "$bin_dir/../../sim/benches/tervo16-healthy.toml" "$work/bench.toml" 2>/dev/null ||
  printf 'board = "Tervo-16"\n' >"$work/bench.toml"
cp "$work/bench.toml" "$work/bench.orig"
run "12345678" "$bin" --sim="$work/bench.toml" --fast --trace="$work/bench.toml"
check "trace naming the bench file: status 2" [ "$status" -eq 2 ]
check "trace naming the bench file: named" grep -qF "is also the bench file" <<<"$err"
check "trace naming the bench file: the bench is untouched" cmp -s "$work/bench.toml" "$work/bench.orig"
printf '12345678' >"$work/in"
setsid "$bin" --sim --fast --trace="$work/both.out" <"$work/in" >"$work/both.out" 2>"$work/err"
check "trace naming standard output: status 2" [ "$?" -eq 2 ]
run "12345678" "$bin" --sim --fast --trace=/dev/full
check "trace on a full device: status 2 before the run" [ "$status" -eq 2 ] && [ -z "$out" ]
check "trace on a full device: the reason" grep -qF "/dev/full: No space left on device" <<<"$err"
run "12345678" "$bin" --sim --fast --trace="$work"
check "trace naming a folder: status 2" [ "$status" -eq 2 ]
check "trace naming a folder: one line" one_line
# A write that fails in the middle of the run (a file-size limit below the trace's some 8 KB) is
# named with its reason; the run itself goes on to its end.
printf '12345678' >"$work/in"
setsid bash -c 'trap "" XFSZ; ulimit -f 4; exec "$@"' - "$bin" --sim --fast \
  --trace="$work/limited.trace" <"$work/in" >"$work/out" 2>"$work/err"
status=$?
err=$(cat "$work/err")
check "trace write failing mid-run: status 2" [ "$status" -eq 2 ]
check "trace write failing mid-run: the reason" grep -qF "could not be written completely: File too large" <<<"$err"
check "trace write failing mid-run: the run went on" grep -qF "Displaying TTL inputs" "$work/out"
# A refusal at start-up (an unknown terminal type) leaves an old trace as it was and makes no new
# one; `script` gives the program a terminal.
if command -v script >/dev/null; then
  printf 'keep\n' >"$work/old.trace"
  TERM=bogus script -qec "$bin --sim --fast --trace=$work/old.trace" /dev/null </dev/null >/dev/null 2>&1
  check "start-up refusal: the old trace is kept" [ "$(cat "$work/old.trace")" == "keep" ]
  TERM=bogus script -qec "$bin --sim --fast --trace=$work/new.trace" /dev/null </dev/null >/dev/null 2>&1
  check "start-up refusal: no new trace left behind" [ ! -e "$work/new.trace" ]
fi

# Terminals the program cannot use are refused (status 2, one line), never run blind: one that
# cannot place the cursor, and one on standard input that is not the controlling terminal.
if command -v script >/dev/null; then
  TERM=dumb timeout 20 script -qec "$bin_dir/relaytest16 --sim --fast; echo STATUS=\$?" /dev/null \
    </dev/null >"$work/out" 2>&1
  check "TERM=dumb: status 2" grep -q "^STATUS=2" "$work/out"
  check "TERM=dumb: named" grep -qF "'dumb' cannot place the cursor" "$work/out"
  env -u TERM timeout 20 script -qec "env -u TERM $bin_dir/relaytest16 --sim --fast; echo STATUS=\$?" \
    /dev/null </dev/null >"$work/out" 2>&1
  check "TERM unset: status 2" grep -q "^STATUS=2" "$work/out"
  check "TERM unset: its own line" grep -qF "relaytest16: TERM is not set, so the terminal's type is unknown" "$work/out"
  # Also in the sanitizer build, where ncurses's own allocations must not turn the 2 into a 1.
  for term in "" bogus; do
    timeout 20 script -qec "env TERM=$term $bin_dir/cospoll --sim --fast; echo STATUS=\$?" /dev/null \
      </dev/null >"$work/out" 2>&1
    check "TERM '$term': status 2" grep -q "^STATUS=2" "$work/out"
    check "TERM '$term': named" grep -qF "to your terminal's type" "$work/out"
  done
  timeout 20 script -qec "setsid -w $bin_dir/relaytest16 --sim --fast; echo STATUS=\$?" /dev/null \
    </dev/null >"$work/out" 2>&1
  check "no controlling terminal: status 2" grep -q "^STATUS=2" "$work/out"
  check "no controlling terminal: named" grep -qF "not this program's controlling terminal" "$work/out"
fi

checks_done "cli"
