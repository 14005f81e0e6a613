#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# docs/results.md's set-up of a line's server, its commands read out of the doc and run as
# written on a fresh PostgreSQL server of the test's own (initdb into a scratch folder; as root
# the server runs as nobody): the superuser's roles, database and grants, the pg_hba line (the
# line's network made the loopback), the station's password file and settings. Then a run is
# recorded as the doc's station would record it, the reader's command shows it, the reader cannot
# write, and the server takes no other database, no other role and no connection without TLS.
#   server_setup_test.sh BIN_DIR DOC POSTGRES_BIN_DIR
set -uo pipefail
bin_dir=$(cd "$1" && pwd)
doc="$2"
pg_bin="$3"
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/shell_checks.sh"

section=$(awk '/^### Setting up the line.s server/ { on = 1; next } /^#/ { on = 0 } on' "$doc")
indented() { sed -n 's/^    //p' <<<"$section"; }
mapfile -t superuser_lines < <(indented | sed -n 's/^sudo -u postgres //p')
hba_line=$(indented | grep -E '^host')
settings_line=$(indented | grep -E '^results = ')
pgpass_line=$(grep -oE '`results\.line\.example:[^`]*`' <<<"$section" | tr -d '`')
reader_command=$(tr '\n' ' ' <<<"$section" | grep -oE "\`benchstation-results --results='[^']*' yield\`" |
                 tr -d '`')
check "the doc's set-up: superuser commands, a pg_hba line, the settings, a password file line, the reader's command" \
  [ "${#superuser_lines[@]}" -ge 3 ] && [ -n "$hba_line" ] && [ -n "$settings_line" ] &&
  [ -n "$pgpass_line" ] && [ -n "$reader_command" ] || { checks_done "server set-up"; exit 1; }

# --- a fresh server: nothing in it but its superuser -------------------------------------------
chmod 755 "$work"
as_server=()
[ "$(id -u)" -ne 0 ] || as_server=("$(command -v setpriv)" --reuid=nobody --regid=nogroup --clear-groups)
mkdir -p "$work/server/socket"
[ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$work/server"
"${as_server[@]}" "$pg_bin/initdb" -D "$work/server/data" -U postgres --auth=trust \
  >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log"; exit 1; }
(cd "$work/server" && "${as_server[@]}" openssl req -x509 -newkey rsa:2048 -nodes -days 2 \
  -subj /CN=localhost -keyout server.key -out server.crt >/dev/null 2>&1 && chmod 600 server.key) ||
  { echo "cannot make the server's certificate"; exit 1; }
# The superuser in by its own name over the socket, as Debian's peer login lets the system's
# postgres user in; the rest is the doc's line, for the loopback in place of the line's network.
{
  echo "local all postgres trust"
  sed 's|10\.20\.0\.0/24|127.0.0.1/32|' <<<"$hba_line"
} >"$work/server/data/pg_hba.conf"
server_log="$work/server/server.log"
started=""
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/server/data" -l "$server_log" -w -t 120 \
    -o "-p $port -k $work/server/socket -c listen_addresses=127.0.0.1 -c ssl=on \
        -c ssl_cert_file=$work/server/server.crt -c ssl_key_file=$work/server/server.key \
        -c fsync=off" start >/dev/null 2>&1 && { started=1; break; }
done
[ -n "$started" ] || { echo "the server did not start"; tail -n 20 "$server_log"; exit 1; }
trap '"${as_server[@]}" "$pg_bin/pg_ctl" -D "$work/server/data" -m fast -w stop >/dev/null 2>&1;
      rm -rf "$work"' EXIT

# --- the superuser's commands, each password typed twice where createuser asks for it ------------
password_of() { echo "the $1 role's secret"; }
for line in "${superuser_lines[@]}"; do
  role=$(grep -oE '[a-z]+$' <<<"$line")
  printf '%s\n%s\n' "$(password_of "$role")" "$(password_of "$role")" >"$work/typed"
  # No terminal: createuser reads the password from its standard input.
  PATH="$pg_bin:$PATH" PGHOST="$work/server/socket" PGPORT="$port" PGUSER=postgres \
    setsid bash -c "$line" <"$work/typed" >"$work/superuser.log" 2>&1
  check "as postgres: $line" [ "$?" -eq 0 ] || cat "$work/superuser.log"
done

# --- a station and an engineer, with the doc's files, the server's name its address here ------
local_uri() { sed -e "s|results\.line\.example|127.0.0.1:$port|" <<<"$1"; }
person() {  # person NAME ROLE: a home with the password file of the role
  mkdir -p "$work/$1/.config/benchstation"
  sed -e "s|^results\.line\.example:5432:|127.0.0.1:$port:|" -e "s|:bench:PASSWORD$|:$2:$(password_of "$2")|" \
    <<<"$pgpass_line" >"$work/$1/.pgpass"
  chmod 600 "$work/$1/.pgpass"
}
person station bench
local_uri "$settings_line" >"$work/station/.config/benchstation/station.toml"
as() {  # as HOME COMMAND...: with nothing set but the home and the search path, no terminal
  local home="$work/$1"; shift
  run "12345678" env -i HOME="$home" PATH="$bin_dir:/usr/bin:/bin" "$@"
}
as station relaytest16 --sim --fast --dut=SN-0001
check "the station's first run: status 0" [ "$status" -eq 0 ] || echo "$err"
check "the station's first run is recorded, nothing said" [ -z "$err" ] || echo "$err"

person engineer line
reader=$(local_uri "$reader_command")
reader=${reader#benchstation-results }
eval "reader_words=($reader)"
as engineer benchstation-results "${reader_words[@]}"
check "the reader's command: status 0" [ "$status" -eq 0 ] || echo "$err"
check "the reader's command shows the station's run" \
  grep -qE '^relaytest16 +1 +1 +0 +0 +0 +1 +1 +100\.0%$' <<<"$out" || echo "$out"

line_uri=$(grep -oE "postgresql://[^']*" <<<"$reader")
as engineer relaytest16 --sim --fast --dut=SN-0002 --results="$line_uri"
check "a run recorded as the reader: the run itself as ever" [ "$status" -eq 0 ]
check "a run recorded as the reader: refused, for want of permission, and queued" \
  bash -c 'grep -q "permission denied" <<<"$0" && grep -q "waits in the queue" <<<"$0"' "$err" ||
  echo "$err"

# --- what the server does not take ------------------------------------------------------------
psql_as() {  # psql_as ROLE URI: one query with the role's password, its status
  env -i HOME="$work" PGPASSWORD="$(password_of "$1")" PATH="$pg_bin:/usr/bin:/bin" \
    setsid psql "$2" -Atc 'SELECT 1' </dev/null >"$work/psql.out" 2>&1
}
base_uri=$(grep -oE 'postgresql://[^"]*' <<<"$(local_uri "$settings_line")")
psql_as bench "$base_uri"
check "the station's role reaches its database" [ "$?" -eq 0 ] || cat "$work/psql.out"
psql_as bench "${base_uri/\/benchstation?//postgres?}"
check "the station's role reaches no other database" [ "$?" -ne 0 ]
psql_as bench "${base_uri/sslmode=require/sslmode=disable}"
check "no connection without TLS" [ "$?" -ne 0 ]
psql_as postgres "${base_uri/bench@/postgres@}"
check "no other role from the line's network" [ "$?" -ne 0 ]

checks_done "server set-up"
