#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# benchstation-results on a database the programs filled: list, show, yield, channels, export,
# sync and migrate, as a table and as JSON, its filters, its refusals, and names from outside
# shown escaped.
set -uo pipefail
bin_dir="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"
benches="$(cd "$(dirname "$0")/../../sim/benches" && pwd)"
cd "$work" || exit 1
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
results="$bin_dir/benchstation-results"
db="--results=$work/line.sqlite"

# SN-1 fails then passes, SN-2 passes, a bench whose name holds an escape sequence, cospoll.
cp "$benches/tervo16-relay3-stuck-on.toml" stuck.toml
cp "$benches/tervo16-healthy.toml" $'red\e[31m.toml'
# The day in UTC before the first run: midnight may pass while the test runs.
first_day=$(date -u +%F)
record() { printf '12345678' | setsid -w "$bin_dir/relaytest16" --fast "$db" "$@" >/dev/null 2>&1 </dev/stdin; }
record --sim=stuck.toml --dut=SN-1
record --sim --dut=SN-1
record --sim --dut=SN-2
record --sim=$'red\e[31m.toml' --dut='SN-3;"x"'
setsid -w "$bin_dir/cospoll" --sim=quarn16-latch-a-misses-bit-2 --fast --passes=20000 --dut=Q-1 "$db" \
  </dev/null >/dev/null 2>&1

run "" "$results" sync
check "sync with no queue: nothing waits, and no queue made" \
  bash -c '[ "$0" -eq 0 ] && grep -q "^no runs wait in the queue" <<<"$1" &&
    [ ! -e "$2/state/benchstation" ]' "$status" "$out" "$work"

run "" "$results" "$db" list
check "list: five runs under a heading" [ "$(wc -l <<<"$out")" -eq 6 ]
check "list: newest first" [ "$(sed -n 2p <<<"$out" | awk '{print $4, $5}')" == "cospoll Q-1" ]
check "list: the escape sequence shown escaped" grep -qF 'red\x1B[31m.toml' <<<"$out"
check "list: no escape character reaches the terminal" bash -c '! grep -q $'"'"'\e'"'"' <<<"$0"' "$out"
run "" "$results" "$db" --json list --dut=SN-1
check "list --json --dut: SN-1's two runs, FAIL last" \
  [ "$(jq -r '[.[].outcome] | join(" ")' <<<"$out")" == "PASS FAIL" ]
check "list --json: the bench name exactly" \
  [ "$(jq -r '.[] | .bench' <<<"$("$results" "$db" --json list --dut='SN-3;"x"')")" == "$work/"$'red\e[31m.toml' ]
run "" "$results" "$db" list --outcome=fail --program=relaytest16 --limit=1
check "list filters: one failing relaytest16 run" [ "$(wc -l <<<"$out")" -eq 2 ]

id=$("$results" "$db" --json list --dut=SN-2 | jq -r '.[0].run_id')
run "" "$results" "$db" show "${id:0:8}"
check "show: the report of SN-2 by the start of its id" [ "$(jq -r .dut <<<"$out")" == SN-2 ]
run "" "$results" "$db" show 00000000-dead
check "show: no such run, status 1, one line" bash -c '[ "$0" -eq 1 ] && grep -q "no run has an id beginning" <<<"$1"' "$status" "$err"

run "" "$results" "$db" --json yield
check "yield --json: relaytest16 4 runs, 3 passed, 3 DUTs, 2 first-pass" \
  [ "$(jq -c '.[] | select(.program == "relaytest16") | [.runs, .passed, .failed, .duts, .first_pass_duts]' <<<"$out")" == "[4,3,1,3,2]" ]
run "" "$results" "$db" yield
check "yield: a table with the first-pass yield" \
  grep -qE '^relaytest16 +4 +3 +1 +0 +0 +3 +2 +66\.7%$' <<<"$out"
run "" "$results" "$db" --json yield --by=day --since=2000-01-01
last_day=$(date -u +%F)
days=$(jq -r '[.[].day] | sort | join(" ")' <<<"$out")
check "yield --by=day: one day, today in UTC (or either side of a midnight that passed meanwhile)" \
  bash -c '[ "$0" == "$1" ] || { [ "$1" != "$2" ] && { [ "$0" == "$2" ] || [ "$0" == "$1 $2" ]; }; }' \
  "$days" "$first_day" "$last_day"
check "yield --by=day: every run counted once" [ "$(jq '[.[].runs] | add' <<<"$out")" -eq 5 ]
run "" "$results" "$db" --json yield --until=2000-01-01
check "yield --until before every run: nothing" [ "$out" == "[]" ]

run "" "$results" "$db" --json channels --board=Tervo-16
check "channels: the stuck relay's channel 3 first, with its loopback rows" \
  [ "$(jq -c '.[0] | [.channel, .failing_runs, .loopback]' <<<"$out")" == "[3,1,2]" ]
run "" "$results" "$db" channels --board=Quarn-16
check "channels: cospoll's checks 1 and 3 for the Quarn-16" \
  [ "$(awk 'NR > 1 {print $2 $3}' <<<"$out" | sort | tr '\n' ' ')" == "check1 check3 " ]

run "" "$results" "$db" export
check "export: five JSON lines, each with its id and report" \
  [ "$(jq -s 'map(select(.run_id and .tests)) | length' <<<"$out")" -eq 5 ]
run "" "$results" "$db" export --format=csv --dut='SN-3;"x"'
check "export --format=csv: a quoted field doubles its quotes" \
  grep -qF ',"SN-3;""x""",' <<<"$out"
check "export --format=csv to a file: the bench name exactly" grep -qF $'red\e[31m.toml' <<<"$out"
# On a terminal (script gives it one) the names are escaped, as in the tables.
out=$(script -qec "'$results' '$db' export --format=csv --dut='SN-3;\"x\"'" /dev/null)
check "export --format=csv on a terminal: the escape sequence shown escaped" \
  grep -qF 'red\x1B[31m.toml' <<<"$out"
check "export --format=csv on a terminal: no escape character reaches it" \
  bash -c '! grep -q $'"'"'\e'"'"' <<<"$0"' "$out"

run "" "$results" "$db" report --html=/dev/full
check "report to a full device: status 1, one line naming the file and the cause" \
  bash -c '[ "$0" -eq 1 ] && [ "$1" == "benchstation-results: cannot write the HTML report file /dev/full: No space left on device" ]' \
  "$status" "$err"

# A text field that a spreadsheet would take for a formula is exported with a leading apostrophe,
# as a spreadsheet keeps a cell as text; the same letters later in a field, and the exit status,
# are left as they are.
cp line.sqlite sheet.sqlite
sheet_id=$("$results" --results=sheet.sqlite --json list --dut=SN-2 | jq -r '.[0].run_id')
sheet_station=$(sqlite3 sheet.sqlite "SELECT station FROM runs WHERE run_id = '$sheet_id'")
while IFS=';' read -r stored exported; do
  stored=$(printf '%b' "$stored") exported=$(printf '%b' "$exported")
  sqlite3 sheet.sqlite "UPDATE runs SET dut = CAST(x'$(printf '%s' "$stored" | od -An -tx1 | tr -d ' \n')' AS TEXT) WHERE run_id = '$sheet_id'"
  "$results" --results=sheet.sqlite export --format=csv >sheet.csv
  row=$(grep -aF "$sheet_id" sheet.csv)
  check "export --format=csv: the DUT '$stored' written as '$exported'" \
    bash -c 'cut -d, -f5 <<<"$0" | grep -qxF -- "$1"' "$row" "$exported"
  check "export --format=csv: the exit status of the DUT '$stored' a number still" \
    bash -c '[[ "$0" =~ ,0$'"'\r'"' ]]' "$row"
done <<'CASES'
=cmd|' /C calc'!A0;'=cmd|' /C calc'!A0
+41;'+41
-5;'-5
@SUM(A1:A9);'@SUM(A1:A9)
\tX;'\tX
SN=1-2@3;SN=1-2@3
CASES
sqlite3 sheet.sqlite "UPDATE runs SET dut = char(13) || '=1' WHERE run_id = '$sheet_id'"
"$results" --results=sheet.sqlite export --format=csv >sheet.csv
check "export --format=csv: a DUT that begins with a carriage return gets the apostrophe, quoted" \
  grep -qF ",\"'"$'\r'"=1\"," sheet.csv
check "export --format=csv: the other runs' names as stored" grep -qF ',SN-1,' sheet.csv

# RFC 4180: a field with a comma, a quote, a line feed or a carriage return is quoted, its quotes
# doubled; any other is as it stands.
while IFS=';' read -r stored written; do
  stored=$(printf '%b' "$stored") written=$(printf '%b' "$written")
  sqlite3 sheet.sqlite "UPDATE runs SET dut = CAST(x'$(printf '%s' "$stored" | od -An -tx1 | tr -d ' \n')' AS TEXT) WHERE run_id = '$sheet_id'"
  "$results" --results=sheet.sqlite export --format=csv >sheet.csv
  check "export --format=csv: the DUT '$stored' written as '$written'" \
    bash -c '[[ "$(cat sheet.csv)" == *"$0"* ]]' ",$written,$sheet_station,"
done <<'CASES'
SN,42;"SN,42"
say "hi";"say ""hi"""
two\nlines;"two\nlines"
carriage\rreturn;"carriage\rreturn"
"";""""""
plain 'quote' x;plain 'quote' x
CASES

# A stored report that is not JSON is named in one line; the other runs are still exported.
cp line.sqlite damaged.sqlite
bad_id=$("$results" --results=damaged.sqlite --json list --dut=SN-2 | jq -r '.[0].run_id')
sqlite3 damaged.sqlite "UPDATE run_reports SET report = '{' WHERE run_id = '$bad_id'"
run "" "$results" --results=damaged.sqlite export
check "export past a damaged report: status 1, one line naming its run" \
  bash -c '[ "$0" -eq 1 ] && [ "$(wc -l <<<"$1")" -eq 1 ] &&
    grep -q "^benchstation-results: the stored report of run $2 cannot be read" <<<"$1"' \
  "$status" "$err" "$bad_id"
check "export past a damaged report: the four other runs exported whole" \
  [ "$(jq -sr 'map(select(.tests) | .run_id) | length' <<<"$out")" -eq 4 ]
check "export past a damaged report: it is not among them" bash -c '! grep -qF "$0" <<<"$1"' "$bad_id" "$out"
run "" "$results" --results=damaged.sqlite show "$bad_id"
check "show of a damaged report: status 1, one line naming its run, nothing on standard output" \
  bash -c '[ "$0" -eq 1 ] && [ "$(wc -l <<<"$1")" -eq 1 ] && [ -z "$3" ] &&
    grep -q "^benchstation-results: the stored report of run $2 cannot be read" <<<"$1"' \
  "$status" "$err" "$bad_id" "$out"
# Eleven damaged: ten named, the rest counted, still one line each.
sqlite3 damaged.sqlite "UPDATE run_reports SET report = 'x'"
for i in $(seq 1 10); do
  sqlite3 damaged.sqlite "INSERT INTO runs SELECT 'copy-$i' || run_id, program, version, board, bench, clock, dut,
    station, operator, trace_file, vcd_file, started, finished, bench_ns, ended, outcome, exit_status,
    recorded, 0, replay_of FROM runs WHERE run_id = '$bad_id';
    INSERT INTO run_reports VALUES ('copy-$i$bad_id', 'x')" 2>/dev/null
done
run "" "$results" --results=damaged.sqlite export
check "export of fifteen damaged reports: status 1, ten named and one line for the other five" \
  bash -c '[ "$0" -eq 1 ] && [ "$(wc -l <<<"$1")" -eq 11 ] && [ -z "$2" ] &&
    grep -q "and the stored reports of 5 more runs cannot be read" <<<"$1"' "$status" "$err" "$out"
# A report with a raw escape character is not JSON; one with C1 and bidirectional controls is,
# and show writes them as escapes that mean the same to a JSON reader.
sqlite3 damaged.sqlite "UPDATE run_reports SET report = '{\"dut\": \"' || char(27) || '[2J\"}' WHERE run_id = '$bad_id'"
run "" "$results" --results=damaged.sqlite show "$bad_id"
check "show of a report with a raw escape character: status 1, no escape character anywhere" \
  bash -c '[ "$0" -eq 1 ] && ! grep -q $'"'"'\e'"'"' <<<"$1$2"' "$status" "$out$err"
sqlite3 damaged.sqlite "UPDATE run_reports SET report = '{\"dut\": \"a' || char(155) || '2J' || char(8238) ||
  char(127) || 'b\\\\u009b\", \"n\": 1}' || char(13) || char(10) WHERE run_id = '$bad_id'"
run "" "$results" --results=damaged.sqlite show "$bad_id"
check "show: C1, DEL and bidirectional controls written as escapes, the carriage return left out" \
  bash -c '[ "$0" -eq 0 ] && [ "$1" == "{\"dut\": \"a\\u009B2J\\u202E\\u007Fb\\\\u009b\", \"n\": 1}" ]' \
  "$status" "$out"
# The characters as UTF-8 bytes: $'\u...' gives them only under a UTF-8 locale, and a shell may
# have none.
check "show: the same value to a JSON reader" \
  [ "$(jq -r .dut <<<"$out")" == "a"$'\xc2\x9b'"2J"$'\xe2\x80\xae\x7f''b\u009b' ]
out=$(script -qec "'$results' --results=damaged.sqlite export --dut=SN-2" /dev/null)
check "export on a terminal: C1, DEL and bidirectional controls written as escapes" \
  bash -c 'grep -qF "\"dut\":\"a\u009B2J\u202E\u007Fb\\\\u009b\"" <<<"$0" && ! grep -q $'"'"'\xc2\x9b'"'"' <<<"$0"' "$out"

run "" "$results" list
check "no database named: status 1, the remedy named" \
  bash -c '[ "$0" -eq 1 ] && grep -q "give --results=DEST, or set results" <<<"$1"' "$status" "$err"
# Settings that cannot be read are a set-up mistake, status 2, for every command.
mkdir -p config/benchstation
printf 'result = "x.sqlite"\n' >config/benchstation/station.toml
for words in "list" "sync" "migrate"; do
  run "" "$results" "$db" $words
  check "settings with an unknown key, '$words': status 2, file, line and key named" \
    bash -c '[ "$0" -eq 2 ] && grep -q "station.toml:1: unknown key .result." <<<"$1"' "$status" "$err"
done
rm config/benchstation/station.toml
: >empty.sqlite
run "" "$results" --results=empty.sqlite list
check "an empty file: status 1, named once, the remedy given" \
  bash -c '[ "$0" -eq 1 ] && [ "$(grep -o empty.sqlite <<<"$1" | wc -l)" -eq 1 ] &&
    grep -q "it holds no results database: record a run into it" <<<"$1"' "$status" "$err"
run "" "$results" --results=missing.sqlite list
check "a missing file: status 1, no file made" \
  bash -c '[ "$0" -eq 1 ] && [ ! -e missing.sqlite ] && grep -q "no such file" <<<"$1"' "$status" "$err"
# A file this user may not read, and a folder: the remedy each needs, not write access.
cp line.sqlite secret.sqlite && chmod 000 secret.sqlite
as_other=()
if [ "$(id -u)" -eq 0 ]; then
  # Root reads any file: it is run without the powers that pass over file modes (another user
  # could not reach a build under /root to run it).
  as_other=(setpriv --bounding-set=-dac_override,-dac_read_search)
fi
run "" "${as_other[@]}" "$results" --results="$work/secret.sqlite" list
check "an unreadable file: status 1, read access named" \
  bash -c '[ "$0" -eq 1 ] && grep -q "it cannot be read .*: give this user read access" <<<"$1" &&
    ! grep -q "write access" <<<"$1"' "$status" "$err"
run "" "$results" --results="$work" list
check "a folder: status 1, a file asked for" \
  bash -c '[ "$0" -eq 1 ] && grep -q "it is a folder, not a file .*: name a database file" <<<"$1"' \
  "$status" "$err"
run "" "$results" "$db" show ""
check "show with an empty run id: a usage mistake, status 2" \
  bash -c '[ "$0" -eq 2 ] && grep -q "^benchstation-results: .show. takes one run id" <<<"$1"' "$status" "$err"
for words in "" "frobnicate" "list --by=day" "yield --by=week" "show" "list --outcome=maybe" \
             "list --since=yesterday" "list --limit=-1" "--bogus list" "export --format=xml"; do
  run "" "$results" "$db" $words
  check "usage mistake '$words': status 2 and the Try line" \
    bash -c '[ "$0" -eq 2 ] && grep -q "^Try '"'"'benchstation-results --help'"'"'" <<<"$1"' "$status" "$err"
done
run "" "$results" --help
check "--help lists every command" \
  bash -c 'for c in list show yield channels export sync migrate; do grep -q "^  $c" <<<"$0" || exit 1; done' "$out"
run "" "$results" --version
check "--version names the program" grep -q "^benchstation-results (benchstation) " <<<"$out"
run "" "$results" --version
setsid "$results" --help >/dev/full 2>"$work/full"
check "--help to a full disk: status 1" [ "$?" -eq 1 ]

# Runs that waited in the queue go with sync, once.
printf 'not a database, long enough to be read as one' >broken.sqlite
printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim --fast --dut=SN-Q --results=broken.sqlite \
  >/dev/null 2>&1
run "" "$results" sync
check "sync to a broken database: status 1, the run still waits" \
  bash -c '[ "$0" -eq 1 ] && grep -q "1 still wait" <<<"$1"' "$status" "$out"
rm broken.sqlite
run "" "$results" --json sync
check "sync: the run sent" [ "$(jq -c '.[0] | [.sent, .waiting]' <<<"$out")" == "[1,0]" ]
check "sync: the run in the database" \
  [ "$("$results" --results=broken.sqlite --json list | jq -r '.[0].dut')" == SN-Q ]
run "" "$results" sync
check "sync again: nothing waits" grep -q "^no runs wait in the queue" <<<"$out"
# A queued run that is no run's report stays, named, and the run queued after it is sent.
queue="$work/state/benchstation/results-queue.sqlite"
printf 'not a database, long enough to be read as one' >later.sqlite
for dut in SN-R SN-S; do
  printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim --fast --dut=$dut --results=later.sqlite \
    >/dev/null 2>&1
done
sqlite3 "$queue" "INSERT INTO queued_runs VALUES ('0-no-report', 'sqlite', '$work/later.sqlite',
  '{\"program\": \"relaytest16\"}', 'a test', '2000-01-01T00:00:00.000Z')"
rm later.sqlite
run "" "$results" --json sync
check "sync past a queued run that is no report: status 1, one line naming it" \
  bash -c '[ "$0" -eq 1 ] && [ "$(wc -l <<<"$1")" -eq 1 ] &&
    grep -q "^benchstation-results: the queued run 0-no-report cannot be sent .*not a run.s report" <<<"$1"' \
  "$status" "$err"
check "sync past a queued run that is no report: the others sent, it waits" \
  [ "$(jq -c '.[0] | [.sent, .waiting, (.unsendable | length)]' <<<"$out")" == "[2,1,1]" ]
check "sync past a queued run that is no report: both runs in the database" \
  [ "$("$results" --results=later.sqlite --json list | jq -r '[.[].dut] | sort | join(" ")')" == "SN-R SN-S" ]
# A queue shared by a group (a folder of mode 2770 named in the settings) is refused, by a run
# and by sync, in one line that says how a line shares its runs: the server.
mkdir -p shared && chmod 2770 shared
printf 'queue = "%s/shared/queue.sqlite"\n' "$work" >config/benchstation/station.toml
printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim --fast --results=missing/r.sqlite \
  >/dev/null 2>"$work/run-err"
check "a run with a shared queue: the run not kept there, the line naming the server" \
  grep -q "nor could it be kept in the queue $work/shared/queue.sqlite (the queue's folder $work/shared can be written by other users (mode 2770): .*shares its runs through its results server" "$work/run-err"
printf 'shared' >shared/queue.sqlite && chmod 600 shared/queue.sqlite
run "" "$results" sync
check "sync with a shared queue: status 1, one line, nothing read" \
  bash -c '[ "$0" -eq 1 ] && [ "$(wc -l <<<"$1")" -eq 1 ] &&
    grep -q "cannot read the queue .*can be written by other users (mode 2770)" <<<"$1" &&
    [ "$(cat shared/queue.sqlite)" == shared ]' "$status" "$err"
rm -r shared config/benchstation/station.toml
run "" "$results" "$db" migrate
check "migrate: at this version already" grep -q "the schema is at version 7 already" <<<"$out"
run "" "$results" --results=new.sqlite --json migrate
check "migrate into a new file: the schema made" [ "$(jq -c . <<<"$out")" == '{"from":0,"to":7}' ]

# A very long name is shown whole on its own row and does not widen every other row with it.
long_dut=$(printf 'L%.0s' {1..3000})
for dut in "$long_dut" SN-short; do
  printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim --fast --dut="$dut" \
    --results=long.sqlite >/dev/null 2>&1
done
run "" "$results" --results=long.sqlite list
check "a very long DUT: shown whole" grep -qF "  $long_dut  PASS" <<<"$out"
check "a very long DUT: the other rows as narrow as their own cells" \
  [ "$(grep SN-short <<<"$out" | wc -c)" -lt 200 ]
check "a very long DUT: the columns after it still line up" \
  [ "$(grep SN-short <<<"$out" | grep -bo PASS | cut -d: -f1)" == \
    "$(head -1 <<<"$out" | grep -bo OUTCOME | cut -d: -f1)" ]

# Columns are counted in characters, not bytes: a name of letters of two and three bytes each
# leaves the columns after it where the heading's are.
printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim --fast --dut='Ünïcödé-ß€€' \
  --results=wide.sqlite >/dev/null 2>&1
printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim --fast --dut='SN-1' \
  --results=wide.sqlite >/dev/null 2>&1
run "" "$results" --results=wide.sqlite list
characters_before() { local text="$1"; text="${text%%"$2"*}"; echo "${#text}"; }
export LC_ALL=C.UTF-8
heading_at=$(characters_before "$(head -1 <<<"$out")" OUTCOME)
check "a name of many-byte letters: the next column where its heading is" \
  [ "$(characters_before "$(grep 'Ünïcödé' <<<"$out")" PASS)" -eq "$heading_at" ]
check "a name of many-byte letters: the other row's too" \
  [ "$(characters_before "$(grep ' SN-1 ' <<<"$out")" PASS)" -eq "$heading_at" ]
# The first column, the row's key, is as wide as its widest cell, however wide: a bench's long
# name leaves every row's numbers in line.
long_bench="a-bench-file-named-at-length-far-beyond-forty-characters-$(printf 'x%.0s' {1..30}).toml"
cp "$benches/tervo16-healthy.toml" "$long_bench"
printf '12345678' | setsid -w "$bin_dir/relaytest16" --sim="$long_bench" --fast --dut=SN-L \
  --results=wide.sqlite >/dev/null 2>&1
run "" "$results" --results=wide.sqlite yield --by=bench
check "yield --by=bench, a long bench name: shown whole" grep -qF "$long_bench" <<<"$out"
# The last column is aligned right: rows in line are rows of one length.
check "yield --by=bench, a long bench name: three rows, each as long as the heading" \
  bash -c '[ "$(wc -l <<<"$0")" -eq 3 ] && while IFS= read -r row; do [ "${#row}" -eq "$1" ] || exit 1; done <<<"$0"' \
  "$out" "$(head -1 <<<"$out" | { IFS= read -r h; echo "${#h}"; })"
unset LC_ALL

checks_done "results command"
