#!/usr/bin/env bash
# The programs as a shell sees them: exit statuses, one-line errors, keys from standard input,
# text to standard output, the trace file. No terminal here (setsid): the screen is not shown.
set -uo pipefail
bin_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {  # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}
run() {  # run STDIN-TEXT PROGRAM ARGS... ; sets status, out, err
  printf '%s' "$1" >"$work/in"; shift
  setsid "$@" <"$work/in" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
one_line() { [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [ -n "$err" ]; }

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

# relaytest16 run unattended: standard input's bytes are the keys, the text goes to standard output.
run "12345678" "$bin_dir/relaytest16" --sim --fast --trace="$work/run.trace"
check "unattended relaytest16: status 0" [ "$status" -eq 0 ]
check "unattended relaytest16: no message" [ -z "$err" ]
check "unattended relaytest16: its texts on standard output" grep -qF " Test PASSED" <<<"$out"
check "unattended relaytest16: the TTL display's heading" \
  grep -qF "Displaying TTL inputs(Tervo-8 only)..." <<<"$out"
check "trace: header" [ "$(head -1 "$work/run.trace")" == "# bench-time-ns R|W port value" ]
check "trace: the start-up write first" [ "$(sed -n 2p "$work/run.trace" | cut -d' ' -f2-)" == "W 0302 00" ]
check "trace: ends with the interrupt line given back" \
  grep -qE '^[0-9]+ W 0021 B8$' <(tail -3 "$work/run.trace")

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
for _ in $(seq 50); do grep -q "hit any key" "$work/live.out" 2>/dev/null && break; sleep 0.1; done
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

echo "cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
