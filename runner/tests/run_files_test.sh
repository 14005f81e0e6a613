#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The files a run writes (report, trace, waveform) as a shell sees them: an old file stays as it
# was until the new one is complete, whatever ends the run; a second run writing the same file is
# refused; links at the name are replaced, never written through; the report's every field.
# No terminal here (setsid): the screen is not shown.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

benches="$(cd "$(dirname "$0")/../../sim/benches" && pwd)"
cd "$work" || exit 1

# No temporary file of the run is left in the folder.
no_temporaries() { ! compgen -G "*.incomplete" >/dev/null; }

# cospoll on the live clock, its keys from a FIFO held open, so it runs until told: started with
# ARGS in the background (pid in $pid, standard error in $1.err), returned once the waveform named
# $1 has its header, wherever the run writes it.
start_cospoll() {
  local ready="$1"; shift
  rm -f "$ready.keys"; mkfifo "$ready.keys"
  setsid "$bin_dir/cospoll" --sim --vcd="$ready" "$@" <"$ready.keys" >/dev/null 2>"$ready.err" &
  pid=$!
  exec 3>"$ready.keys"
  for _ in $(seq 300); do
    grep -qs 'enddefinitions' "$ready" "$ready.incomplete" && return 0
    sleep 0.1
  done
  return 1
}
stop_cospoll() {
  kill -"$1" "$pid"
  { wait "$pid"; } 2>/dev/null  # no "Killed" line from the shell
  status=$?
  exec 3>&-
}

# SIGKILL mid-run: no record can be written, and the old files are as they were.
printf 'old report\n' >k.json
printf 'old trace\n' >k.trace
check "SIGKILL: the run got going" start_cospoll k.vcd --report=k.json --trace=k.trace
stop_cospoll KILL
check "SIGKILL: the old report is as it was" [ "$(cat k.json)" == "old report" ]
check "SIGKILL: the old trace is as it was" [ "$(cat k.trace)" == "old trace" ]
check "SIGKILL: no waveform at its name" [ ! -e k.vcd ]
check "SIGKILL: what was under way says so by its name" [ -s k.vcd.incomplete ]
# The next run is not held up by what the killed one left.
run "" timeout 60 "$bin_dir/cospoll" --sim --fast --passes=3 --report=k.json --trace=k.trace \
  --vcd=k.vcd
check "after SIGKILL: the next run writes all three" \
  bash -c '[ "$0" -eq 0 ] && jq -e ".exit_status == 0" k.json >/dev/null &&
    head -1 k.trace | grep -q "^# bench-time-ns" && grep -q enddefinitions k.vcd' "$status"
check "after SIGKILL: no temporary left" no_temporaries

# SIGTERM mid-run: the record says ABORTED, and nothing is left half-way.
check "SIGTERM: the run got going" start_cospoll t.vcd --report=t.json
stop_cospoll TERM
check "SIGTERM: status 143, report ABORTED" \
  [ "$status $(jq -r '.outcome + " " + .ended' t.json)" == "143 ABORTED signal SIGTERM" ]
check "SIGTERM: no temporary left" no_temporaries

# A write that fails (a file-size limit here, a full file system below): the old report stays.
printf 'old report\n' >f.json
printf '12345678' >keys
setsid bash -c 'trap "" XFSZ; ulimit -f 4; exec "$@"' - "$bin_dir/relaytest16" --sim --fast \
  --report=f.json <keys >/dev/null 2>f.err
status=$?
check "report over the size limit: status 2, reason named" \
  bash -c '[ "$0" -eq 2 ] && grep -qF "f.json could not be written: File too large" f.err' "$status"
check "report over the size limit: the old report is as it was" [ "$(cat f.json)" == "old report" ]
check "report over the size limit: no temporary left" no_temporaries
# A small file system of its own, where user namespaces allow one (not in every chroot).
if unshare -r -m true 2>/dev/null; then
  mkdir small
  unshare -r -m bash -c '
    mount -t tmpfs -o size=16k tmpfs small || exit 99
    printf "old report\n" >small/r.json
    head -c 10000 /dev/zero >small/filler
    "$@" --sim --fast --report=small/r.json <keys >/dev/null 2>small.err
    echo "$? $(cat small/r.json) $(ls small | tr "\n" " ")" >small.result' - \
    "$bin_dir/relaytest16"
  check "full file system: status 2, the old report as it was, no temporary" \
    [ "$(cat small.result)" == "2 old report filler r.json " ]
  check "full file system: the reason" grep -qF "No space left on device" small.err
else
  echo "note: no user namespace here, so the full file system case is left to the size limit"
fi

# Two runs writing one file: the second is refused before it touches anything.
for option in report trace vcd; do
  if [ "$option" == vcd ]; then
    check "two writers, --vcd: the first got going" start_cospoll shared.vcd
  else
    check "two writers, --$option: the first got going" start_cospoll w-$option.vcd \
      --$option=shared.$option
  fi
  run "" timeout 20 "$bin_dir/cospoll" --sim --fast --passes=3 --$option=shared.$option
  check "two writers, --$option: the second refused with status 2 in one line" \
    bash -c '[ "$0" -eq 2 ] && [ "$(wc -l <err)" -eq 1 ]' "$status"
  check "two writers, --$option: named with the file and why" \
    grep -qF "shared.$option: another run is writing it" "$work/err"
  stop_cospoll TERM
  check "two writers, --$option: the first ended as usual" [ "$status" -eq 143 ]
done
check "two writers: the first's report is whole" \
  bash -c 'jq -e ".ended == \"signal SIGTERM\"" shared.report >/dev/null'

# A set-up that fails on the waveform leaves the report and the trace as they were.
printf 'old report\n' >s.json
printf 'old trace\n' >s.trace
run "" "$bin_dir/cospoll" --sim --fast --passes=3 --report=s.json --trace=s.trace --vcd=/dev/full
check "waveform on a full device: status 2" [ "$status" -eq 2 ]
check "waveform on a full device: the old report as it was" [ "$(cat s.json)" == "old report" ]
check "waveform on a full device: the old trace as it was" [ "$(cat s.trace)" == "old trace" ]
check "waveform on a full device: no temporary left" no_temporaries

# A link planted at the name is replaced by the file; what it points to is never written.
for option in report trace vcd; do
  printf 'keep\n' >victim.$option
  ln -s victim.$option planted.$option
  run "" timeout 60 "$bin_dir/cospoll" --sim --fast --passes=3 --$option=planted.$option
  check "link at the --$option name: status 0" [ "$status" -eq 0 ]
  check "link at the --$option name: what it points to is untouched" [ "$(cat victim.$option)" == "keep" ]
  check "link at the --$option name: replaced by the file" \
    bash -c '[ -f "$0" ] && [ ! -L "$0" ] && [ -s "$0" ]' planted.$option
done
ln -s nowhere/at-all.json dangling.json
run "" timeout 60 "$bin_dir/cospoll" --sim --fast --passes=3 --report=dangling.json
check "dangling link: status 0, replaced by the report" \
  bash -c '[ "$0" -eq 0 ] && [ ! -L dangling.json ] && jq -e .program dangling.json >/dev/null' "$status"
# A link of one's own to where a stream goes is written through: here to a pipe, as /dev/stdout
# leads to standard output.
ln -s /proc/self/fd/1 to-stdout.json
setsid "$bin_dir/cospoll" --sim --fast --passes=3 --report=to-stdout.json </dev/null 2>err |
  cat >piped.out
check "own link to a pipe: the report goes down the pipe, the link stays" \
  bash -c '[ -L to-stdout.json ] && grep -qF "\"program\": \"cospoll\"" piped.out'
# In a shared folder with the sticky bit, another user's link cannot be replaced (the kernel
# refuses the rename): refused at set-up, naming the link. Planting it takes root.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  mkdir -m 1777 shared && chown nobody shared
  ln -s "$work/victim.report" shared/r.json && chown -h nobody shared/r.json
  ln -s "$work/nowhere" shared/d.json && chown -h nobody shared/d.json
  run "" timeout 20 "$bin_dir/cospoll" --sim --fast --passes=3 --report=shared/r.json
  check "another user's link in a sticky folder: refused in one line" \
    bash -c '[ "$0" -eq 2 ] && [ "$(wc -l <err)" -eq 1 ]' "$status"
  check "another user's link in a sticky folder: says what it is" \
    grep -qF "shared/r.json: it is a symbolic link (to $work/victim.report) that another user owns" err
  run "" timeout 20 "$bin_dir/cospoll" --sim --fast --passes=3 --report=shared/d.json
  check "another user's dangling link: says what it is" \
    grep -qF "shared/d.json: it is a symbolic link (to $work/nowhere, which does not exist) that another user owns" err
  check "another user's links: what they point to is untouched" [ "$(cat victim.report)" == "keep" ]
  check "another user's links: no temporary left" bash -c '! compgen -G "shared/*.incomplete"'
fi

# What is not a file is named for what it is.
run "" timeout 20 "$bin_dir/relaytest16" --sim --fast --trace=/dev/tty
check "trace on /dev/tty without a controlling terminal: one line" one_line
check "trace on /dev/tty without a controlling terminal: named" \
  grep -qF "/dev/tty: it is the controlling terminal's device, and this process has no controlling terminal" err
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' sock 2>/dev/null &&
  {
    run "" timeout 20 "$bin_dir/cospoll" --sim --fast --passes=3 --report=sock
    check "report on a socket: status 2, named" \
      bash -c '[ "$0" -eq 2 ] && grep -qF "sock: it is a socket" err' "$status"
  }

# A report written over a longer old one, and over a longer temporary a killed run left, is the
# new report alone.
head -c 100000 /dev/zero | tr '\0' 'x' >long.json
cp long.json long.json.incomplete
run "" timeout 60 "$bin_dir/cospoll" --sim --fast --passes=3 --report=long.json
check "report over a longer file: valid JSON with no tail" \
  bash -c '[ "$0" -eq 0 ] && jq -e .program long.json >/dev/null' "$status"
check "report over a longer file: no temporary left" no_temporaries

# Every field of the report of one bounded run of a fault bench, name and value; the times of day
# only by their form.
run "" timeout 60 "$bin_dir/cospoll" --sim=quarn16-latch-a-misses-bit-2 --fast --passes=100000 \
  --report=c.json --trace=c.trace --status --dut=Q16-0117
check "fault bench: status 1" [ "$status" -eq 1 ]
version=$("$bin_dir/cospoll" --version | head -1 | sed 's/.* //')
jq -r 'tostream | select(length == 2) | "\(.[0] | map(tostring) | join(".")) \(.[1] | tojson)"' \
  c.json | sed -E 's/^(started|finished) "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z"$/\1 TIME/' \
  >c.fields
cat >c.expected <<EOF
format 1
program "cospoll"
version "$version"
bench "$benches/quarn16-latch-a-misses-bit-2.toml"
clock "fast"
dut "Q16-0117"
station "$(hostname)"
operator "$(id -un)"
files.trace "c.trace"
files.vcd null
started TIME
finished TIME
bench_ns 700002000
ended "passes-reached"
outcome "FAIL"
passed false
exit_status 1
errors []
warnings []
tests.0.name "cos-poll"
tests.0.passed false
tests.0.completed true
tests.0.started_ns 0
tests.0.ended_ns 700002000
tests.0.passes 100000
tests.0.checks.0.check 1
tests.0.checks.0.failures 5
tests.0.checks.0.limit 0
tests.0.checks.0.first_failure_pass 5187
tests.0.checks.0.first_failure_ns 36311000
tests.0.checks.1.check 2
tests.0.checks.1.failures 0
tests.0.checks.1.limit 0
tests.0.checks.1.first_failure_pass null
tests.0.checks.1.first_failure_ns null
tests.0.checks.2.check 3
tests.0.checks.2.failures 2
tests.0.checks.2.limit 0
tests.0.checks.2.first_failure_pass 5187
tests.0.checks.2.first_failure_ns 36311000
tests.0.checks.3.check 4
tests.0.checks.3.failures 0
tests.0.checks.3.limit 0
tests.0.checks.3.first_failure_pass null
tests.0.checks.3.first_failure_ns null
EOF
check "fault bench: every field of the report, name and value" diff c.expected c.fields
# The other clocks, and a run ended before its test did.
run "" timeout 60 "$bin_dir/cospoll" --sim --passes=3 --report=live.json
check "bench time kept with the wall clock: clock live" [ "$(jq -r .clock live.json)" == "live" ]
run "" timeout 20 "$bin_dir/cospoll" --sim --fast --report=closed.json
check "closed keyboard: the fields of a run ended in its test" \
  [ "$(jq -c '[.ended, .outcome, .passed, .exit_status, .tests[0].completed, .files.trace]' closed.json)" \
    == '["keyboard-closed","ABORTED",false,3,false,null]' ]

# On the live clock no two polls are the same time apart, yet the trace of a steady poll collapses
# its repeats: 3000 passes are a few lines, not one a read.
run "" "$bin_dir/cospoll" --sim --passes=3000 --trace=live.trace
check "live cospoll trace: the run ended by its bound" [ "$status" -eq 0 ]
check "live cospoll trace: the repeats collapsed, their last time kept" \
  bash -c '[ "$(wc -l <live.trace)" -lt 200 ] && grep -qE "^[0-9]+ repeat [0-9]+ x[0-9]+ last [0-9]+$" live.trace'

cd / || exit 1
checks_done "run files"
