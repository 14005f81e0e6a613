#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Run as root on a minimal Debian 12 system (scripts/fresh-check runs it in a debootstrap root):
# installs the packages of the previous commit from PREVIOUS/, upgrades to those in CURRENT/,
# and checks what an operator and an administrator meet: a member of the group lists the benches
# and runs one, its run is recorded where its own settings say, a replay holds no capability and
# runs under its filter, a user outside it gets one line naming the group and the remedy and
# cannot run the program itself, the man pages are found; then purges, which leaves the group and
# its members and none of the packages' files. Prints PASS/FAIL per check and "N passed, M failed".
#   system_install_check.sh PREVIOUS CURRENT
set -uo pipefail
previous="$1"
current="$2"
passed=0
failed=0
check() {  # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "PASS $name"; passed=$((passed + 1)); else
    echo "FAIL $name"; failed=$((failed + 1)); return 1; fi
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
package_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
deb_version() { dpkg-deb -f "$(ls "$1"/benchstation_*_amd64.deb)" Version; }
install_from() {  # install_from DIR: its two packages, as an administrator would
  apt-get install -y -q --no-install-recommends "$1"/benchstation_*_amd64.deb \
    "$1"/uio-tervo-dkms_*_all.deb >"$log" 2>&1 || { tail -n 20 "$log" >&2; false; }
}
as() {  # as USER COMMAND: a login of USER's (its groups from the group database), no terminal
  setsid -w runuser -u "$1" -- /bin/sh -c "cd /tmp && $2"
}

apt-get update -q >"$log" 2>&1 && apt-get install -y -q --no-install-recommends man-db >>"$log" 2>&1
check "man-db installs" [ "$?" -eq 0 ] || tail -n 20 "$log" >&2
# The kernel headers DKMS builds the board's module against, as on a PC that has them.
apt-get install -y -q --no-install-recommends linux-headers-amd64 >"$log" 2>&1
check "the kernel headers install" [ "$?" -eq 0 ] || tail -n 20 "$log" >&2
check "the previous commit's packages install" install_from "$previous"
check "they are the previous commit's" [ "$(package_version benchstation)" == "$(deb_version "$previous")" ]
check "this commit's sort above them" \
  dpkg --compare-versions "$(deb_version "$current")" gt "$(deb_version "$previous")"
check "this commit's packages upgrade them" install_from "$current"
upgraded() {
  [ "$(package_version benchstation)" == "$(deb_version "$current")" ] &&
    [ "$(package_version uio-tervo-dkms)" == "$(deb_version "$current")" ]
}
check "the upgrade installed this commit's" upgraded

# DKMS built the module for the headers' kernel and signed it with the machine's own key, the one
# an administrator enrols for Secure Boot.
kernel=$(basename "$(dirname "$(ls -d /lib/modules/*/build | sort -V | tail -n 1)")")
module=/lib/modules/$kernel/updates/dkms/uio_tervo.ko
check "DKMS built the module for $kernel" [ -f "$module" ] ||
  { dkms status; cat /var/lib/dkms/uio_tervo/*/build/make.log; } >&2 2>/dev/null
check "the module is signed with the DKMS key (modinfo -F signer)" \
  [ "$(modinfo -F signer "$module" 2>&1)" == "DKMS module signing key" ] ||
  modinfo "$module" >&2
check "the key to enrol is there" [ -s /var/lib/dkms/mok.pub ]

useradd --create-home operator1 && adduser --quiet operator1 benchstation && useradd --create-home stranger
check "an operator is added to the group" grep -qw benchstation <<<"$(id -nG operator1)"
for program in relaytest16 relaytest8 cospoll; do
  path=/usr/libexec/benchstation/$program
  check "$program: root:benchstation, 0750 for the group" \
    [ "$(stat -c '%U:%G %a' "$path")" == "root:benchstation 750" ]
  # The board's driver gives the ports: the programs hold no privilege, and the upgrade took
  # away the capability the previous commit's package may have set.
  check "$program: no file capability (getcap prints nothing)" [ -z "$(getcap "$path")" ]
  check "$program: man -w finds its page" [ "$(man -w "$program")" == "/usr/share/man/man1/$program.1.gz" ]
done

benches=$(as operator1 'relaytest16 --list-benches' 2>"$log")
check "a member lists the shipped benches" grep -q '^tervo16-relay3-stuck-on ' <<<"$benches" ||
  cat "$log" >&2
run_output=$(as operator1 "printf 12345678 | relaytest16 --sim=tervo16-relay3-stuck-on --fast" 2>"$log")
run_status=$?
ran_bench() { [ "$run_status" -eq 0 ] && grep -qF " Test FAILED" <<<"$run_output" && [ ! -s "$log" ]; }
check "a member runs a shipped bench: the stuck relay fails its test" ran_bench ||
  { echo "status $run_status"; cat "$log"; } >&2
check "the program reports the installed version" \
  [ "$(as operator1 'cospoll --version' | head -1)" == "cospoll (benchstation) $(deb_version "$current")" ]

# The member's own settings, which the installed program (started with file capabilities, so
# HOME is not taken from the environment) reads from the account's home: its run is recorded in
# the member's own database.
as operator1 'mkdir -p ~/.config/benchstation &&
  echo "results = \"$HOME/line.sqlite\"" >~/.config/benchstation/station.toml'
as operator1 "printf 12345678 | relaytest16 --sim=tervo16-relay3-stuck-on --fast --dut=SN-FRESH-1 \
  >/dev/null" 2>"$log"
recorded=$(as operator1 'benchstation-results --results="$HOME/line.sqlite" list --json' 2>>"$log")
check "a member's own settings are honoured: the run is in the member's database" \
  grep -q '"dut":"SN-FRESH-1"' <<<"$recorded" || { echo "$recorded"; cat "$log"; } >&2

# A replay by the installed program, while it runs: no capability, under the run's filter. The
# recording is of a live poll of 30 seconds, which the replay takes again.
as operator1 "sleep 35 | cospoll --sim --seconds=30 --trace=/tmp/poll.trace >/dev/null" 2>"$log"
replay_pid() {  # the replaying program's process: not the one it starts to write its results
  local each parent
  for each in /proc/[0-9]*; do
    [ "$(cat "$each/comm" 2>/dev/null)" = cospoll ] || continue
    parent=$(awk '/^PPid:/ { print $2 }' "$each/status" 2>/dev/null)
    [ "$(cat "/proc/$parent/comm" 2>/dev/null)" = cospoll ] || echo "${each#/proc/}"
  done | head -n 1
}
setsid runuser -u operator1 -- cospoll --replay=/tmp/poll.trace </dev/null >/dev/null 2>"$log.replay" &
replayer=$!
replay_status=""
# Until the program is under its filter, or its end (a replay that never takes its filter).
while kill -0 "$replayer" 2>/dev/null; do
  pid=$(replay_pid)
  [ -n "$pid" ] && replay_status=$(cat "/proc/$pid/status" 2>/dev/null)
  grep -qx $'Seccomp:\t2' <<<"$replay_status" && break
  sleep 0.1
done
wait "$replayer"
replayed=$?
confined_replay() {
  grep -qx $'CapEff:\t0000000000000000' <<<"$replay_status" &&
    grep -qx $'Seccomp:\t2' <<<"$replay_status"
}
check "a replay by the installed program shows CapEff: 0 and Seccomp: 2 while it runs" \
  confined_replay || { grep -E '^(Name|Uid|Cap|Seccomp)' <<<"$replay_status"; cat "$log"; } >&2
check "the replay ends as the recorded run did (status 0)" [ "$replayed" -eq 0 ] ||
  cat "$log.replay" >&2
rm -f "$log.replay"

# The station's settings as the installed programs read them: the system's at the one place the
# docs name, /etc/benchstation/station.toml, and a member's own over them, found in the member's
# home also where HOME is not set (as where the program cannot trust its environment).
recorded_in() {  # recorded_in DATABASE DUT: the member's run of DUT is in DATABASE
  as operator1 "benchstation-results --results=$1 list" 2>/dev/null | grep -qF " $2 "
}
settings_run() {  # settings_run DUT [ENV...]: a member's run of DUT, its settings choosing where
  local dut="$1"; shift
  as operator1 "printf 12345678 | $* relaytest16 --sim=tervo16-relay3-stuck-on --fast --dut=$dut" \
    >/dev/null 2>"$log"
}
own=/home/operator1/own.sqlite
# The member's own settings from the checks above would win over the system's.
rm -rf /home/operator1/.config/benchstation
mkdir -p /etc/benchstation
printf 'results = "/var/tmp/line-system.sqlite"\n' >/etc/benchstation/station.toml
settings_run SN-SYSTEM
check "the installed program reads /etc/benchstation/station.toml" \
  recorded_in /var/tmp/line-system.sqlite SN-SYSTEM || cat "$log" >&2
as operator1 'mkdir -p ~/.config/benchstation &&
  printf "results = \"%s/own.sqlite\"\n" ~ >~/.config/benchstation/station.toml'
settings_run SN-OWN
own_settings_win() { recorded_in "$own" SN-OWN && ! recorded_in /var/tmp/line-system.sqlite SN-OWN; }
check "a member's own settings win over the system's" own_settings_win || cat "$log" >&2
settings_run SN-NO-HOME env -u HOME -u XDG_CONFIG_HOME
check "without HOME, a member's own settings come from the password database's home" \
  recorded_in "$own" SN-NO-HOME || cat "$log" >&2
as operator1 'chmod 666 ~/.config/benchstation/station.toml'
settings_run SN-TRUSTED
untrusted_refused() {
  [ "$(wc -l <"$log")" -eq 1 ] && grep -q "can be written by other users (mode 0666)" "$log" &&
    ! recorded_in "$own" SN-TRUSTED
}
check "a member's settings that anyone may write: refused before the run, in one line" \
  untrusted_refused || cat "$log" >&2
rm -r /etc/benchstation /var/tmp/line-system.sqlite /home/operator1/.config/benchstation

refusal=$(as stranger 'relaytest16 --sim --fast </dev/null' 2>&1)
refusal_status=$?
check "a user outside the group: status 126" [ "$refusal_status" -eq 126 ] ||
  echo "status $refusal_status: $refusal" >&2
check "a user outside the group: one line naming the group and the adduser remedy" \
  [ "$refusal" == "relaytest16: only the members of the group benchstation may run it; an administrator adds you with 'adduser stranger benchstation' (it takes effect at your next login)" ] ||
  echo "$refusal" >&2
direct=$(as stranger '/usr/libexec/benchstation/relaytest16 --version' 2>&1)
check "a user outside the group cannot run the program itself" [ "$?" -eq 126 ] ||
  echo "$direct" >&2

dpkg -L benchstation uio-tervo-dkms >"$log.files" 2>/dev/null
apt-get purge -y -q benchstation uio-tervo-dkms >"$log" 2>&1
check "purge succeeds" [ "$?" -eq 0 ] || tail -n 20 "$log" >&2
check "purge leaves no trace in dpkg" \
  [ -z "$(dpkg-query -W -f='${db:Status-Abbrev}\n' benchstation uio-tervo-dkms 2>/dev/null | tr -d ' ')" ]
left=$(while read -r file; do [ -d "$file" ] || [ ! -e "$file" ] || echo "$file"; done <"$log.files")
check "purge removes every file the packages installed" [ -z "$left" ] || echo "$left" >&2
rm -f "$log.files"
check "purge removes the programs' folder" [ ! -e /usr/libexec/benchstation ]
check "purge removes the module's source and its DKMS tree" \
  bash -c '! compgen -G "/usr/src/uio_tervo-*" >/dev/null && [ ! -e /var/lib/dkms/uio_tervo ]'
check "purge leaves the group and its members, as the docs say" \
  bash -c 'getent group benchstation | grep -q "[:,]operator1\(,\|$\)"'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
