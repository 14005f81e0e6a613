#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs record their runs in a results database: --results, or the station's settings,
# every outcome; a database that cannot take a run changes neither the run's status nor its
# report, says so in one line, and the run waits in the queue until the next run sends it.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
cd "$work" || exit 1
# The user's own settings and queue live here, not in the home of whoever runs the tests.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
queue="$work/state/benchstation/results-queue.sqlite"
count() { sqlite3 "$1" "$2"; }
# A report without its times, which differ from run to run.
timeless() { jq -c 'del(.started, .finished)' "$1"; }

run "12345678" "$bin_dir/relaytest16" --sim=tervo16-relay3-stuck-on --fast --dut=SN-1 \
  --results=r.sqlite --report=first.json --status
check "recorded run: status 1 as without it" [ "$status" -eq 1 ]
check "recorded run: nothing on standard error" [ -z "$err" ]
check "recorded run: one FAIL of SN-1" \
  [ "$(count r.sqlite "SELECT dut || ' ' || outcome FROM runs")" == "SN-1 FAIL" ]
check "recorded run: the report as written" \
  [ "$(count r.sqlite "SELECT report FROM run_reports")" == "$(cat first.json)" ]
check "recorded run: bit 3 failed in loopback on channel 3" \
  [ "$(count r.sqlite "SELECT failures FROM channel_failures WHERE kind = 'loopback'")" == 2 ]

run "" "$bin_dir/relaytest16" --sim --fast --results=r.sqlite
check "closed keyboard: status 3" [ "$status" -eq 3 ]
check "closed keyboard: recorded as ABORTED" \
  [ "$(count r.sqlite "SELECT count(*) FROM runs WHERE outcome = 'ABORTED'")" -eq 1 ]
run "" "$bin_dir/cospoll" --sim --fast --passes=1000 --results=r.sqlite
check "cospoll: its checks recorded" \
  [ "$(count r.sqlite "SELECT count(*) FROM cos_checks")" -eq 4 ]

mkdir -p config/benchstation
printf 'results = "%s/station.sqlite"\n' "$work" >config/benchstation/station.toml
run "12345678" "$bin_dir/relaytest8" --sim --fast
check "station settings: the run recorded without an option" \
  [ "$(count station.sqlite "SELECT program FROM runs")" == relaytest8 ]
printf 'result = "x.sqlite"\n' >config/benchstation/station.toml
run "12345678" "$bin_dir/relaytest8" --sim --fast
check "station settings with an unknown key: set-up error" [ "$status" -eq 2 ]
check "station settings with an unknown key: file, line and key named" \
  grep -q "station.toml:1: unknown key 'result'" <<<"$err"
rm config/benchstation/station.toml

run "12345678" "$bin_dir/relaytest16" --sim --fast --results=postgresql://user:secret@localhost/x
check "a password in the URI: refused before the run" [ "$status" -eq 2 ]
check "a password in the URI: the remedy named, the password not shown" \
  bash -c 'grep -q "~/.pgpass" <<<"$0" && ! grep -q secret <<<"$0"' "$err"

# libpq's key=value form is not taken for a file's name: refused, with the URI to write.
run "12345678" "$bin_dir/relaytest16" --sim --fast --results="dbname=line user=bench"
check "a key=value connection string: refused before the run" [ "$status" -eq 2 ]
check "a key=value connection string: the URI named, no file made" \
  bash -c 'grep -q "give it as a postgresql:// URI" <<<"$0" && [ ! -e "dbname=line user=bench" ]' "$err"
run "12345678" "$bin_dir/relaytest16" --sim --fast --results="./dbname=line.sqlite"
check "a file whose name holds '=': recorded there" \
  [ "$status.$(count "dbname=line.sqlite" "SELECT count(*) FROM runs")" == 0.1 ]

# A damaged database: the run is as it would have been, and waits in the queue.
printf 'this is no database, but a file long enough to be read as one' >bad.sqlite
run "12345678" "$bin_dir/relaytest16" --sim=tervo16-relay3-stuck-on --fast --dut=SN-2 \
  --results=bad.sqlite --report=second.json --status
check "damaged database: status 1 as before" [ "$status" -eq 1 ]
check "damaged database: the report as without it" [ "$(timeless second.json)" == \
  "$(jq -c '.dut = "SN-2"' first.json | jq -c 'del(.started, .finished)')" ]
check "damaged database: one line with the cause, the remedy and the queue" \
  bash -c '[ "$(wc -l <<<"$0")" -eq 1 ] && grep -q "^relaytest16: the run could not be recorded in the results database .*bad.sqlite: it is not a results database or it is damaged (.*): move it aside .*; it waits in the queue .*results-queue.sqlite" <<<"$0"' "$err"
check "damaged database: the file untouched" \
  [ "$(cat bad.sqlite)" == "this is no database, but a file long enough to be read as one" ]
check "damaged database: the run waits in the queue" \
  [ "$(count "$queue" "SELECT count(*) FROM queued_runs")" -eq 1 ]
mv bad.sqlite damaged.sqlite
run "12345678" "$bin_dir/relaytest16" --sim --fast --dut=SN-3 --results=bad.sqlite
check "next run: both runs in the new database, once" \
  [ "$(count bad.sqlite "SELECT group_concat(dut, ' ') FROM (SELECT dut FROM runs ORDER BY dut)")" == "SN-2 SN-3" ]
check "next run: the queue empty" [ "$(count "$queue" "SELECT count(*) FROM queued_runs")" -eq 0 ]

# A station without PostgreSQL's client library (libpq5): a run that records on a server is made
# as any other, says in one line which package to install, and waits in the queue; a run that
# records into a file never needs the library. libpq is hidden in a mount namespace of the
# test's own, where user namespaces allow one (not in every chroot).
libpq=$(/sbin/ldconfig -p | sed -n 's/^[[:space:]]*libpq\.so\.5 (libc6,x86-64) => //p' | head -n 1)
if [ -n "$libpq" ] && unshare -r -m true 2>/dev/null; then
  without_libpq() {  # without_libpq STDIN-TEXT PROGRAM ARGS... ; as run
    printf '%s' "$1" >"$work/in"; shift
    unshare -r -m bash -c 'mount --bind /dev/null "$0" || exit 99; exec setsid "$@"' "$libpq" \
      "$@" <"$work/in" >"$work/out" 2>"$work/err"
    status=$?
    err=$(cat "$work/err")
  }
  before=$(count "$queue" "SELECT count(*) FROM queued_runs")
  without_libpq "12345678" "$bin_dir/relaytest16" --sim=tervo16-relay3-stuck-on --fast \
    --dut=SN-4 --results=postgresql://bench@127.0.0.1:1/line --status
  check "no libpq: the run's own status" [ "$status" -eq 1 ]
  check "no libpq: one line naming the package to install and the queue" \
    bash -c 'one_line() { [ "$(wc -l <<<"$0")" -eq 1 ]; }; one_line "$0" && grep -q "^relaytest16: the run could not be recorded in the results database postgresql://bench@127.0.0.1:1/line: .*libpq.so.5.*install the Debian package libpq5 (apt-get install libpq5); it waits in the queue" <<<"$0"' "$err"
  check "no libpq: the run waits in the queue" \
    [ "$(count "$queue" "SELECT count(*) FROM queued_runs WHERE report LIKE '%SN-4%'")" -eq 1 ]
  check "no libpq: nothing else queued" \
    [ "$(count "$queue" "SELECT count(*) FROM queued_runs")" -eq $((before + 1)) ]
  without_libpq "12345678" "$bin_dir/relaytest16" --sim --fast --results=postgresql://u:secret@h/x
  check "no libpq: a password in the URI still refused before the run, not shown" \
    bash -c '[ "$0" -eq 2 ] && grep -q "~/.pgpass" <<<"$1" && ! grep -q secret <<<"$1"' \
    "$status" "$err"
  without_libpq "12345678" "$bin_dir/relaytest16" --sim --fast \
    --results="postgresql://h/x?sslmode=require&password=secret"
  check "no libpq: a password among the URI's options refused, not shown" \
    bash -c '[ "$0" -eq 2 ] && grep -q "~/.pgpass" <<<"$1" && ! grep -q secret <<<"$1"' \
    "$status" "$err"
  without_libpq "12345678" "$bin_dir/relaytest16" --sim --fast --results="dbname=line user=bench"
  check "no libpq: a key=value connection string still refused" \
    bash -c '[ "$0" -eq 2 ] && grep -q "give it as a postgresql:// URI" <<<"$1"' "$status" "$err"
  without_libpq "12345678" "$bin_dir/relaytest16" --sim --fast --dut=SN-5 --results=nolib.sqlite
  check "no libpq: a run recorded into a file as ever" \
    [ "$status.$err.$(count nolib.sqlite "SELECT dut FROM runs")" == "0..SN-5" ]
else
  echo "note: no user namespace (or no libpq) here, so the station without libpq is not tried"
fi

checks_done "record_results"
