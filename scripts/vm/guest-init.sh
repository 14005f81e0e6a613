#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# /init of the virtual PC (busybox sh): mounts what a Linux PC has, runs the steps that
# scripts/vm-check put on the kernel command line (vmcheck.steps=a,+b,...), reports each check on
# the console as "VMCHECK PASS name" or "VMCHECK FAIL name: why", then ends the guest.
# A guest that ends without "VMCHECK END" (a panic, a reboot) did not finish.
#
# A step NAME runs check_NAME (dashes as underscores), which returns non-zero with $why set when
# the check fails. A step +NAME runs step_NAME: work that the checks after it share (a whole
# program run, the driver loaded), reported only when it goes wrong.
export PATH=/bin:/sbin
export TERM=screen LANG=C.UTF-8
BIN=/opt/bench
OPERATOR_HOME=/home/operator
RUNS=/run/vm

say() { echo "VMCHECK $*" >/dev/console; }

# tick: a tenth of a second's pause, made by the shell itself (a FIFO nothing writes to): sleep
# is a process of its own, started for every pause of a loop that looks again and again.
TICK=/run/tick
tick() { read -r -t 0.1 _ <>"$TICK"; }

# --- the PC ---------------------------------------------------------------------------------

boot() {
  mount -t proc proc /proc
  mount -t sysfs sysfs /sys
  mount -t devtmpfs devtmpfs /dev
  mkdir -p /dev/pts /sys/kernel/security
  mount -t devpts -o ptmxmode=0666 devpts /dev/pts
  mount -t securityfs securityfs /sys/kernel/security
  mount -t tmpfs tmpfs /tmp
  chmod 1777 /tmp
  mount -t tmpfs tmpfs /run
  mkfifo "$TICK"
  mkdir -p "$RUNS" "$OPERATOR_HOME"
  chown 1000:1000 "$OPERATOR_HOME"
  # An installed copy per way of letting the operator run it, each with its own capabilities
  # (cpio carries none): the file capability the docs prefer, the pair the /dev/port path needs,
  # and none at all. tmpfs keeps security.capability and is not nosuid.
  mount -t tmpfs -o mode=0755 tmpfs "$BIN"
  for kind in rawio devport plain; do
    mkdir -p "$BIN/$kind"
    for program in relaytest16 relaytest8; do cp "/bench/$program" "$BIN/$kind/$program"; done
  done
  for kind in rawio devport; do cp /bench/confine-probe "$BIN/$kind/confine-probe"; done
  for program in relaytest16 relaytest8 confine-probe; do
    setcap cap_sys_rawio+ep "$BIN/rawio/$program"
    setcap cap_sys_rawio,cap_dac_override+ep "$BIN/devport/$program"
  done
  # What the kernel log and taint said when the guest came up, for kernel-clean.
  cat /proc/sys/kernel/tainted >"$RUNS/taint-at-boot"
  # send_trace NAME TRACE RUN: a recording goes to the host, which replays it
# (host_check_replay_from_real_kernel): the trace compressed, as base64 lines between two marks on
# the console, and the status the run ended with.
send_trace() {
  [ -s "$2" ] || {
    why="no trace $2"
    return 1
  }
  {
    echo "VMCHECK DATA $1-exit $(cat "$RUNS/$3/exit" 2>/dev/null)"
    echo "VMCHECK FILE $1 BEGIN"
    gzip -c "$2" | base64
    echo "VMCHECK FILE $1 END"
  } >/dev/console
}

step_send_operator_trace() { send_trace operator-trace "$OPERATOR_HOME/run.trace" operator; }

# The other documented way: set-user-ID and set-group-ID root.
  mkdir -p "$BIN/setuid"
  cp /bench/relaytest16 "$BIN/setuid/relaytest16"
  chown root:root "$BIN/setuid/relaytest16"
  chmod 6755 "$BIN/setuid/relaytest16"
}

# --- running relaytest16 as the operator in a terminal --------------------------------------

# tmux NAME ARGS...: the tmux server of run NAME (the operator's own).
tmux_of() {
  sock="/tmp/tmux-$1"
  shift
  tmux -S "$sock" "$@"
}

screen_of() { tmux_of "$1" capture-pane -p -t run; }

# watch_io: $io, the bytes the run's program ($program, its process found once) has read and
# written so far, its ports' and its terminal's; empty while it has not started or has ended.
# Read by the shell itself, no process started.
watched=""
watch_io() {
  local key value
  io=""
  if [ -z "$watched" ] || [ ! -e "/proc/$watched/io" ]; then
    # Looked for at most once a second (pidof is a process).
    [ $((ticks % 10)) = 0 ] || return 0
    watched=$(run_pid "$program")
    [ -n "$watched" ] || return 0
  fi
  {
    while read -r key value; do
      case $key in rchar: | wchar:) io="$io $value" ;; esac
    done <"/proc/$watched/io"
  } 2>/dev/null
}

# wait_screen RUN SECONDS TEST...: until TEST (a command, given the screen's file last) holds for
# the run's screen; its screen is left in $RUNS/RUN/screen. Non-zero when the time ran out or the
# program ended first. Each look is a tmux client taking the guest's one processor from the
# program, so it looks once the program has read or written since the last look and then gone
# quiet for a tenth of a second (at a key wait, or asleep), else every third second: a prompt is
# seen a tenth of a second after it came.
wait_screen() {
  local run=$1 limit=$(($2 * 10)) since=30 looked="" before=""
  shift 2
  ticks=0
  while [ "$ticks" -lt "$limit" ]; do
    watch_io
    if [ "$since" -ge 30 ] || [ -e "/tmp/$run.status" ] ||
      { [ "$io" = "$before" ] && [ "$io" != "$looked" ]; }; then
      screen_of "$run" >"$RUNS/$run/screen" 2>/dev/null
      "$@" "$RUNS/$run/screen" && return 0
      [ -e "/tmp/$run.status" ] && return 1
      looked=$io
      since=0
    fi
    before=$io
    tick
    ticks=$((ticks + 1))
    since=$((since + 1))
  done
  return 1
}

# wait_text RUN TEXT SECONDS: until TEXT is on the run's screen.
wait_text() { wait_screen "$1" "$3" grep -qF -- "$2"; }

# run_pid PROGRAM: the program's own process, not the one it starts to write its results (a
# child of it).
run_pid() {
  pids=" $(pidof "$1") "
  for p in $pids; do
    parent=$(awk '/^PPid:/ { print $2 }' "/proc/$p/status" 2>/dev/null)
    case "$pids" in
      *" $parent "*) ;;
      *)
        echo "$p"
        return
        ;;
    esac
  done
}

# What the kernel says of the process at its first key wait: its IDs and capability sets, and
# the files it holds open.
snapshot_process() {
  pid=$(run_pid "$program")
  cat "/proc/$pid/status" >"$RUNS/$1/status"
  for fd in /proc/"$pid"/fd/*; do readlink "$fd"; done >"$RUNS/$1/fds"
}

# The prompts of each program, in order: the text it waits at, how long it may take to come (long:
# a loaded host slows the guest, and a pass never waits them out), and what is kept of the screen
# there (- for nothing). "first" is the first key wait.
prompts_of() {
  case "$1" in
    relaytest16)
      echo "hit any key to start loopback test.|600|first"
      echo "Press any key to continue with filter test.|600|loopback"
      echo "Verify FLT jumpers are OFF|600|-"
      echo "Install FLT jumpers|900|-"
      echo "Hit any key to continue with IRQ test.|900|response"
      echo "Press any key to begin the IRQ test.|600|-"
      echo "Bit 15 Interrupt|600|irq"
      echo "Displaying TTL inputs|600|ttl"
      ;;
    relaytest8)
      echo "Press any key to move on.|600|first"
      echo "key to start test.|600|-"
      echo "Press any key to continue with filter test.|600|loopback"
      echo "First, put filters in programmable mode|600|-"
      echo "Now enable all manual filters|600|-"
      echo "Hit any key to continue with IRQ test.|900|response"
      echo "Press any key to begin writing.|600|-"
      echo "Bit 7 Interrupt|600|irq"
      ;;
  esac
}

# What the operator reads at a key wait: the screen from its first row that changed since the
# last key wait, for the simulated board's operator to act on.
new_text() {
  first=1
  while [ "$first" -le 25 ]; do
    [ "$(row "$1" $first)" = "$(row "$2" $first)" ] || break
    first=$((first + 1))
  done
  while [ "$first" -le 25 ]; do
    row "$1" $first
    first=$((first + 1))
  done
}

# run_relaytest RUN HOOK [OPTION...] KIND ARGS...: a relay program of $BIN/KIND, started by the
# operator in an 80x25 terminal, keys typed at each prompt. Options:
#   --program=NAME      relaytest16 (the default) or relaytest8
#   --no-ioperm         on a kernel whose ioperm is missing (the /dev/port path)
#   --at-first-wait=KEY only KEY (a tmux key name, or none) at the first wait; then the run must end
#   --until=TEXT        Ctrl-C once TEXT is on the screen
#   --model=SOCKET      before each key, the simulated board's operator reads what is new
# HOOK (a function or `true`) runs at the first key wait. Leaves the screens and the exit status
# in $RUNS/RUN/; on a prompt that never came, $RUNS/RUN/broken says which.
run_relaytest() {
  run=$1 hook=$2
  shift 2
  program=relaytest16 filter="" first_key="" until="" model=""
  while :; do
    case "$1" in
      --program=*) program=${1#*=} ;;
      --no-ioperm) filter=--no-ioperm ;;
      --at-first-wait=*) first_key=${1#*=} ;;
      --until=*) until=${1#*=} ;;
      --model=*) model=${1#*=} ;;
      *) break ;;
    esac
    shift
  done
  kind=$1
  shift
  # The kind "installed": the program as the package installs it, through its launcher.
  command=$BIN/$kind/$program
  [ "$kind" = installed ] && command=/usr/bin/$program
  mkdir -p "$RUNS/$run"
  rm -f "/tmp/$run.status"
  : >"$RUNS/$run/previous"
  watched=""
  guest-tool as-operator $filter tmux -S "/tmp/tmux-$run" -f /dev/null new-session -d -s run \
    -x 80 -y 25 "trap true INT; $command $*; echo \$? >/tmp/$run.status.new; mv /tmp/$run.status.new /tmp/$run.status; sleep 100000"
  # The shell in the terminal outlives a program that ends by SIGINT (Ctrl-C) thanks to its trap;
  # the program starts with SIGINT at its default all the same.
  prompts_of "$program" >"$RUNS/$run/prompts"
  while IFS='|' read -r text limit keep <&3; do
    if ! wait_text "$run" "$text" "$limit"; then
      echo "never saw \"$text\"" >"$RUNS/$run/broken"
      cp "$RUNS/$run/screen" "$RUNS/$run/broken.screen"
      break
    fi
    if [ "$keep" = first ]; then
      snapshot_process "$run"
      $hook "$run"
      if [ -n "$first_key" ]; then
        cp "$RUNS/$run/screen" "$RUNS/$run/first.screen"
        [ "$first_key" = none ] || tmux_of "$run" send-keys -t run "$first_key"
        break
      fi
    fi
    if [ "$keep" = ttl ]; then
      # A few samples, 300 ms apart: as many as come before the key.
      wait_rows "$run" '^         [0-9A-F][0-9A-F]$' 3 600
    fi
    [ "$keep" = - ] || cp "$RUNS/$run/screen" "$RUNS/$run/$keep.screen"
    if [ -n "$until" ] && grep -qF -- "$until" "$RUNS/$run/screen"; then
      tmux_of "$run" send-keys -t run C-c
      break
    fi
    if [ -n "$model" ]; then
      new_text "$RUNS/$run/screen" "$RUNS/$run/previous" >"$RUNS/$run/read"
      board-model tell "$model" - <"$RUNS/$run/read" >>"$RUNS/$run/operator" 2>&1
    fi
    cp "$RUNS/$run/screen" "$RUNS/$run/previous"
    tmux_of "$run" send-keys -t run x
  done 3<"$RUNS/$run/prompts"
  n=0
  while [ ! -e "/tmp/$run.status" ] && [ "$n" -lt 1200 ]; do
    tick
    n=$((n + 1))
  done
  tmux_of "$run" capture-pane -p -J -t run >"$RUNS/$run/last.screen" 2>/dev/null
  # What the program said on standard error stays in the terminal below its last screen.
  grep "^$program: " "$RUNS/$run/last.screen" | sed "s/^/VMCHECK NOTE $run: /" >/dev/console
  tmux_of "$run" kill-server 2>/dev/null
  if [ -e "/tmp/$run.status" ]; then
    cp "/tmp/$run.status" "$RUNS/$run/exit"
  else
    if [ ! -e "$RUNS/$run/broken" ]; then
      echo "the program did not end after its last key" >"$RUNS/$run/broken"
      cp "$RUNS/$run/last.screen" "$RUNS/$run/broken.screen"
    fi
    killall "$program" 2>/dev/null
  fi
  ! run_broken "$run"
}

# wait_rows RUN PATTERN N SECONDS: until N rows of the run's screen match PATTERN (its screen left
# in $RUNS/RUN/screen).
rows_match() { [ "$(grep -c -- "$1" "$3")" -ge "$2" ]; }
wait_rows() { wait_screen "$1" "$4" rows_match "$2" "$3"; }

row() { sed -n "${2}p" "$1"; }

# run_broken RUN: sets $why when the run never got through its prompts.
run_broken() {
  [ -e "$RUNS/$1/broken" ] || return 1
  why="the run stopped: $(cat "$RUNS/$1/broken"); its screen: $(tr -s ' \n' ' ' <"$RUNS/$1/broken.screen" 2>/dev/null | cut -c1-300)"
}

# screens_on_empty_bus RUN: the screens of a run on an ISA range where nothing answers: every
# input reads all ones, every channel times out in both passes, the TTL inputs read FF.
# loopback_reads RUN INPUT: every row of the run's loopback screen read INPUT, whatever was written.
loopback_reads() {
  r=10
  for pattern in 0000000000000000 0101010101010101 1010101010101010 1111111111111111; do
    want=" $pattern      $2"
    got=$(row "$RUNS/$1/loopback.screen" $r)
    [ "$got" = "$want" ] || {
      why="loopback row $r is '$got', expected '$want'"
      return 1
    }
    r=$((r + 2))
  done
}

screens_on_empty_bus() {
  run_broken "$1" && return 1
  d="$RUNS/$1"
  loopback_reads "$1" 1111111111111111 || return 1
  i=0
  while [ $i -lt 16 ]; do
    want=$(printf '  %3d      %8d    %8d  HIGH' $i -6552 -6552)
    got=$(row "$d/response.screen" $((i + 4)))
    [ "$got" = "$want" ] || {
      why="response-time row $((i + 4)) is '$got', expected '$want'"
      return 1
    }
    i=$((i + 1))
  done
  got=$(row "$d/response.screen" 21)
  [ "$got" = " Test FAILED" ] || {
    why="response-time verdict row is '$got', expected ' Test FAILED'"
    return 1
  }
  samples=$(grep -c '^         FF$' "$d/ttl.screen")
  others=$(sed -n '5,20p' "$d/ttl.screen" | grep -v '^$' | grep -vc '^         FF$')
  [ "$samples" -ge 3 ] && [ "$others" -eq 0 ] || {
    why="TTL display shows $samples samples FF and $others others: $(sed -n '5,20p' "$d/ttl.screen" | tr -s ' \n' ' ')"
    return 1
  }
}

# no_board_verdict RUN: a run (with --status) on the empty bus ended saying, in one line, that
# no board answered, with status 1.
no_board_verdict() {
  run_broken "$1" && return 1
  said=$(grep -c "^relaytest16: no board answered at ports 0x300-0x307 (all [0-9]* reads returned FF): " "$RUNS/$1/last.screen")
  status=$(cat "$RUNS/$1/exit")
  [ "$said" = 1 ] && [ "$status" = 1 ] || {
    why="$said lines saying no board answered, status $status, expected one and status 1; the terminal shows: $(tr -s ' \n' ' ' <"$RUNS/$1/last.screen" | cut -c1-600)"
    return 1
  }
}

# interrupt_steps RUN WORD: all sixteen steps of the interrupt test said WORD (Passed or Failed).
interrupt_steps() {
  run_broken "$1" && return 1
  i=0
  while [ $i -lt 16 ]; do
    if [ $i -lt 8 ]; then r=$((8 + i)); else r=$((9 + i)); fi
    got=$(row "$RUNS/$1/irq.screen" $r)
    case "$got" in
      "         Bit $i Interrupt $2. value="??) ;;
      *)
        why="step $i shows '$got', expected Bit $i Interrupt $2"
        return 1
        ;;
    esac
    i=$((i + 1))
  done
}

field_of() { grep "^$2:" "$RUNS/$1/status" | tr -s '\t ' ' ' | cut -d' ' -f2-; }

# operator_without_privileges RUN: at the first key wait the process was the operator in every
# user and group ID and held no capability.
operator_without_privileges() {
  for f in Uid Gid; do
    got=$(field_of "$1" $f)
    [ "$got" = "1000 1000 1000 1000" ] || {
      why="$f is '$got' (real, effective, saved, file system), expected 1000 in all"
      return 1
    }
  done
  for f in CapInh CapPrm CapEff CapAmb; do
    got=$(field_of "$1" $f)
    [ "$got" = 0000000000000000 ] || {
      why="$f is $got, expected no capability"
      return 1
    }
  done
}

# --- steps and checks ------------------------------------------------------------------------

step_operator_run() {
  getcap "$BIN/rawio/relaytest16" | grep -q 'cap_sys_rawio=ep' || {
    why="setcap gave the binary no capability"
    return 1
  }
  run_relaytest operator true rawio --status "--trace=$OPERATOR_HOME/run.trace"
}

# send_trace NAME TRACE RUN: a recording goes to the host, which replays it
# (host_check_replay_from_real_kernel): the trace compressed, as base64 lines between two marks on
# the console, and the status the run ended with.
send_trace() {
  [ -s "$2" ] || {
    why="no trace $2"
    return 1
  }
  {
    echo "VMCHECK DATA $1-exit $(cat "$RUNS/$3/exit" 2>/dev/null)"
    echo "VMCHECK FILE $1 BEGIN"
    gzip -c "$2" | base64
    echo "VMCHECK FILE $1 END"
  } >/dev/console
}

step_send_operator_trace() { send_trace operator-trace "$OPERATOR_HOME/run.trace" operator; }

# The other documented way: set-user-ID and set-group-ID root. Only the start matters here (the
# IDs it goes on with, the owner of what it creates), so the run ends at its first key wait.
step_setuid_run() {
  run_relaytest setuid true --at-first-wait=C-c setuid "--trace=$OPERATOR_HOME/setuid.trace"
}

check_ioperm_screens() { screens_on_empty_bus operator; }

check_no_board_verdict() { no_board_verdict operator; }

check_privileges_dropped() {
  for run in operator setuid; do
    [ -e "$RUNS/$run/status" ] || {
      run_broken $run || why="no snapshot of run $run"
      return 1
    }
    operator_without_privileges $run || {
      why="run $run: $why"
      return 1
    }
    if grep -qx /dev/port "$RUNS/$run/fds"; then
      why="run $run holds /dev/port open on the ioperm path: $(tr '\n' ' ' <"$RUNS/$run/fds")"
      return 1
    fi
  done
  status=$(cat "$RUNS/setuid/exit" 2>/dev/null)
  [ "$status" = 130 ] || {
    why="the set-user-ID run ended with status '$status' at Ctrl-C, expected 130"
    return 1
  }
}

# owned_by_operator FILE
owned_by_operator() {
  [ -f "$1" ] || {
    why="no trace file $1"
    return 1
  }
  owner=$(stat -c '%u:%g' "$1")
  [ "$owner" = 1000:1000 ] || {
    why="$1 belongs to $owner, not the operator 1000:1000"
    return 1
  }
}

# board_reads TRACE: "READS NOT_FF", the board's reads in the trace with its repeats expanded (a
# line "T R 0301 FF xN" is N reads; "T repeat N xM" repeats the N lines above it M times more).
board_reads() {
  awk '
    /^#/ { next }
    $2 == "repeat" {
      m = substr($4, 2) + 0
      for (i = 0; i < $3; i++) {
        j = (last - i + 16) % 16
        reads += m * r[j]
        bad += m * b[j]
      }
      last = -1
      next
    }
    {
      k = $5 ~ /^x/ ? substr($5, 2) + 0 : 1
      last = (last + 1) % 16
      r[last] = ($2 == "R" && $3 ~ /^030[0-7]$/) ? k : 0
      b[last] = ($2 == "R" && $3 ~ /^030[0-7]$/ && $4 != "FF") ? k : 0
      reads += r[last]
      bad += b[last]
    }
    END { printf "%d %d\n", reads, bad }
  ' last=-1 "$1"
}

check_trace_owned_by_operator() {
  owned_by_operator "$OPERATOR_HOME/setuid.trace" || return 1
  trace="$OPERATOR_HOME/run.trace"
  owned_by_operator "$trace" || return 1
  set -- $(board_reads "$trace")
  reads=$1 not_ff=$2
  [ "$reads" -gt 1000000 ] && [ "$not_ff" -eq 0 ] || {
    why="$reads board reads in the trace, $not_ff of them not FF"
    return 1
  }
}

# refusal NAME [--no-ioperm] KIND TEXT: the program refuses in one line naming TEXT, status 2.
refusal() {
  out="$RUNS/$1"
  shift
  filter=""
  if [ "$1" = --no-ioperm ]; then
    filter=--no-ioperm
    shift
  fi
  setsid guest-tool as-operator $filter "$BIN/$1/relaytest16" </dev/null >"$out.out" 2>"$out.err"
  status=$?
  lines=$(wc -l <"$out.err")
  if [ "$status" -ne 2 ] || [ "$lines" -ne 1 ] || [ -s "$out.out" ] || ! grep -qF -- "$2" "$out.err"; then
    why="status $status, $lines lines on stderr ($(cat "$out.err")), expected status 2 and one line with: $2"
    return 1
  fi
}

check_no_capability_error() {
  refusal no-cap plain "no permission for the board's ports 0x300-0x307 (ioperm: Operation not permitted): the program needs CAP_SYS_RAWIO; let an administrator grant it once with 'setcap cap_sys_rawio+ep $BIN/plain/relaytest16'" &&
    refusal no-cap-port --no-ioperm plain "no permission to open /dev/port for the board's ports 0x300-0x307"
}

# Lockdown only ever rises, so this is the last check of its guest.
check_lockdown_error() {
  echo integrity >/sys/kernel/security/lockdown 2>/dev/null
  grep -qF '[integrity]' /sys/kernel/security/lockdown || {
    why="the kernel did not lock down: $(cat /sys/kernel/security/lockdown 2>&1)"
    return 1
  }
  refusal locked rawio "the kernel is locked down (lockdown: integrity), which forbids I/O port access even to root" &&
    refusal locked-port --no-ioperm devport "the kernel is locked down (lockdown: integrity)"
}

# The board's driver, and what the documented udev rule does: the device to the operators' group.
load_driver() {
  { grep -q '^uio ' /proc/modules || insmod /modules/uio.ko; } 2>"$RUNS/insmod.err" &&
    { grep -q '^uio_tervo ' /proc/modules || insmod /modules/uio_tervo.ko; } 2>"$RUNS/insmod.err" || {
    why="insmod: $(cat "$RUNS/insmod.err")"
    return 1
  }
  for name in /sys/class/uio/uio*/name; do
    [ "$(cat "$name")" = uio_tervo ] || continue
    dev=/dev/$(basename "$(dirname "$name")")
    chgrp bench "$dev" && chmod 0660 "$dev" && ln -sf "$dev" /dev/tervo-irq
  done
}

# The driver for its interrupt alone: these guests show the ways to the ports of a machine whose
# driver offers no port device (ioperm, /dev/port), which a program takes only without one.
step_driver() {
  load_driver || return 1
  rm -f /dev/tervo-ports
}

check_uio_module_load() {
  [ -c /dev/uio0 ] || {
    why="no /dev/uio0 after insmod"
    return 1
  }
  u=/sys/class/uio/uio0
  got="$(cat $u/name) $(cat $u/portio/port0/start) $(cat $u/portio/port0/size) $(cat $u/portio/port0/porttype)"
  [ "$got" = "uio_tervo 0x300 0x8 port_x86" ] || {
    why="uio0 has name, port start, size, type '$got', expected 'uio_tervo 0x300 0x8 port_x86'"
    return 1
  }
  grep -q '^ *0300-0307 : uio_tervo$' /proc/ioports || {
    why="/proc/ioports has no region 0300-0307 of uio_tervo: $(grep 030 /proc/ioports)"
    return 1
  }
  grep -qE '^ *5: .* uio_tervo$' /proc/interrupts || {
    why="/proc/interrupts has no IRQ 5 of uio_tervo: $(grep uio /proc/interrupts)"
    return 1
  }
  dmesg | grep -qF 'ports 0x300-0x307, IRQ 5' || {
    why="the driver did not announce its ports and line: $(dmesg | grep uio | tail -n 2)"
    return 1
  }
}

irq5_count() { grep -E '^ *5:' /proc/interrupts | tr -s ' ' | cut -d' ' -f3; }

check_irq_counted() {
  before=$(irq5_count)
  got=$(guest-tool lockstep /dev/uio0 20)
  want="1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 "
  [ "$got" = "$want" ] || {
    why="20 pulses each waited for rose the count by '$got', expected 1 each and nothing more"
    return 1
  }
  after=$(irq5_count)
  [ $((after - before)) -eq 20 ] || {
    why="/proc/interrupts counted $((after - before)) on IRQ 5 for 20 pulses"
    return 1
  }
  # The driver masks the line at each interrupt; an edge-triggered line keeps one of a burst
  # that came meanwhile, and hands it over once the program unmasks it.
  got=$(guest-tool burst /dev/uio0 3)
  [ "$got" = "masked 0 after 1" ] || {
    why="3 pulses while the line was masked gave '$got', expected none while masked and 1 after"
    return 1
  }
}

check_irq_off() {
  got=$(guest-tool irq-off /dev/uio0)
  [ "$got" = "off 0 on 1" ] || {
    why="a pulse with the interrupt off (0 written) then on (1) gave '$got', expected 'off 0 on 1'"
    return 1
  }
}

# A set-user-ID run opens the --uio device only after it has become the operator: a device only
# root may open is refused.
check_setuid_uio_refused() {
  set -- $(tr ':' ' ' </sys/class/uio/uio0/dev)
  rm -f /dev/uio-root-only
  mknod /dev/uio-root-only c "$1" "$2" && chmod 0600 /dev/uio-root-only || {
    why="cannot make a root-only node of uio0"
    return 1
  }
  setsid guest-tool as-operator "$BIN/setuid/relaytest16" --uio=/dev/uio-root-only </dev/null \
    >"$RUNS/setuid-uio.out" 2>"$RUNS/setuid-uio.err"
  status=$?
  rm -f /dev/uio-root-only
  message="cannot open the board's interrupt device /dev/uio-root-only (Permission denied)"
  [ "$status" = 2 ] && grep -qF "$message" "$RUNS/setuid-uio.err" || {
    why="status $status, expected 2 and '$message': $(cat "$RUNS/setuid-uio.err")"
    return 1
  }
}

# At the first key wait the program itself reads, through the /dev/port descriptor it kept after
# the drop, a port outside the board (0x80) and one of the board's (0x300); then it tries every
# way of copying the descriptor and reads the PIC's mask (0x21) through each copy, and every other
# way of reading it, and a process of the operator's tries to take the descriptor (Yama off, so
# that only the program's own state can refuse it).
probe_kept_port() {
  pid=$(run_pid relaytest16)
  scope=/proc/sys/kernel/yama/ptrace_scope
  old_scope=$(cat $scope 2>/dev/null)
  [ -n "$old_scope" ] && echo 0 >$scope
  for port in 0x80 0x300 0x21; do
    guest-tool probe-port "$pid" $port >"$RUNS/$1/probe-$port" 2>&1
  done
  [ -n "$old_scope" ] && echo "$old_scope" >$scope
  cat "$RUNS/$1"/probe-0x* >"$RUNS/$1/probe"
}

dev_port_first_wait() {
  probe_kept_port "$1"
  try_rmmod "$1"
}

step_dev_port_run() {
  run_relaytest dev-port dev_port_first_wait --no-ioperm devport --uio=/dev/uio0 --status
}

check_no_board_verdict_dev_port() { no_board_verdict dev-port; }

check_dev_port_confined() {
  d=$RUNS/dev-port
  [ -s "$d/probe" ] || {
    why="no probe of the kept descriptor was made"
    return 1
  }
  grep -qx "port 0x0080: refused (Operation not permitted)" "$d/probe" &&
    grep -qx "port 0x0300: read FF" "$d/probe" || {
    why="the kept /dev/port descriptor: $(grep '^port' "$d/probe" | tr '\n' ';')"
    return 1
  }
  # Outside the board every copy is refused or reads nothing, and so does every other way.
  for port in 0x80 0x21; do
    f=$d/probe-$port
    tried=$(grep -cE '^(via|by) ' "$f")
    through=$(grep -E '^(via|by) ' "$f" | grep -vE ': refused \(|, port 0x[0-9A-F]+ refused \(' | tr '\n' ';')
    [ "$tried" -ge 21 ] && [ -z "$through" ] || {
      why="port $port: $tried ways tried; through the descriptor: $through $(grep -v -E '^(via|by|port|operator)' "$f" | tr '\n' ' ')"
      return 1
    }
    grep -q '^operator, from a process of its own: took copy' "$f" || {
      why="the operator's control could not take a descriptor of its own process: $(grep '^operator' "$f" | tr '\n' ';')"
      return 1
    }
    grep -qx 'operator, from the program: refused (Operation not permitted)' "$f" || {
      why="another process of the operator's and the program's descriptor: $(grep '^operator, from the program' "$f")"
      return 1
    }
  done
}

check_dev_port_fallback() {
  screens_on_empty_bus dev-port || return 1
  grep -qx /dev/port "$RUNS/dev-port/fds" || {
    why="no /dev/port held open with ioperm missing: $(tr '\n' ' ' <"$RUNS/dev-port/fds")"
    return 1
  }
  operator_without_privileges dev-port
}

check_irq_test_fails_without_source() { interrupt_steps dev-port Failed; }

# While the program holds the board's device open the driver must stay.
try_rmmod() {
  if rmmod uio_tervo 2>"$RUNS/$1/rmmod.err"; then
    echo unloaded >"$RUNS/$1/rmmod"
  else
    echo refused >"$RUNS/$1/rmmod"
  fi
  [ -c /dev/uio0 ] && echo device >>"$RUNS/$1/rmmod"
}

check_module_unload() {
  [ "$(cat "$RUNS/dev-port/rmmod" 2>/dev/null | tr '\n' ' ')" = "refused device " ] || {
    why="rmmod while the program held /dev/uio0: $(cat "$RUNS/dev-port/rmmod" "$RUNS/dev-port/rmmod.err" 2>&1 | tr '\n' ' ')"
    return 1
  }
  rmmod uio_tervo 2>"$RUNS/rmmod.err" || {
    why="rmmod after the run: $(cat "$RUNS/rmmod.err")"
    return 1
  }
  left=""
  [ -e /dev/uio0 ] && left="$left /dev/uio0"
  [ -e /sys/class/uio/uio0 ] && left="$left /sys/class/uio/uio0"
  grep -q uio_tervo /proc/ioports && left="$left its port region"
  grep -q uio_tervo /proc/interrupts && left="$left its interrupt handler"
  grep -q '^uio_tervo ' /proc/modules && left="$left the module"
  [ -e /sys/bus/platform/devices/uio_tervo ] && left="$left its platform device"
  [ -z "$left" ] || {
    why="left after rmmod:$left"
    return 1
  }
  # Nothing left behind means it loads again as it did the first time.
  insmod /modules/uio_tervo.ko 2>"$RUNS/reinsmod.err" || {
    why="a second insmod after rmmod: $(cat "$RUNS/reinsmod.err")"
    return 1
  }
  [ -c /dev/uio0 ] && grep -qE '^ *5: .* uio_tervo$' /proc/interrupts || {
    why="the second insmod gave no /dev/uio0 with IRQ 5"
    return 1
  }
}

# The driver taken from under a running program (unbound from its device; rmmod is refused, as
# above): the program ends with one line and status 2, the terminal given back.
unbind_driver() { echo uio_tervo >/sys/bus/platform/drivers/uio_tervo/unbind; }

check_uio_unbound_error() {
  run_relaytest unbound unbind_driver --at-first-wait=none rawio --uio=/dev/uio0 || {
    run_broken unbound
    return 1
  }
  status=$(cat "$RUNS/unbound/exit")
  message="relaytest16: the board's interrupt device /dev/uio0 stopped answering"
  [ "$status" = 2 ] && grep -qF "$message" "$RUNS/unbound/last.screen" || {
    why="status $status, expected 2 and '$message'; the terminal shows: $(tr -s ' \n' ' ' <"$RUNS/unbound/last.screen")"
    return 1
  }
}

# --- the real bus: what the ports carry ----------------------------------------------------
# In the bus guest, QEMU's debug ports sit at the board's addresses: 0x300 and 0x304 log every
# byte written there (the host reads the logs), 0x301 reads 5A and 0x305 reads A5. Each run ends
# after its loopback screen; between them the output ports are marked.

step_bus_runs() {
  run_relaytest bus-ioperm true --until="Press any key to continue with filter test." rawio
  guest-tool bus-mark
  run_relaytest bus-dev-port true --until="Press any key to continue with filter test." \
    --no-ioperm devport
}

# Every loopback row reads A5 at base+5 (the high byte) and 5A at base+1, whatever was written.
bus_reads_shown() {
  run_broken "$1" && return 1
  loopback_reads "$1" 1010010101011010 || {
    why="run $1: $why"
    return 1
  }
}

check_bus_reads_return() { bus_reads_shown bus-ioperm && bus_reads_shown bus-dev-port; }

# --- the simulated board behind the real kernel ---------------------------------------------
# board-model serves a shipped bench's board as a character device, put in place of /dev/port;
# its interrupt output drives the real IRQ 5, which uio_tervo counts. The programs run on the
# /dev/port path (ioperm missing), after the privilege drop and under their filter, as always.

MODEL_SOCKET=/run/board-model.sock

# start_model BENCH
start_model() {
  [ -e /dev/port.kernel ] || mv /dev/port /dev/port.kernel
  grep -q '^fuse ' /proc/modules || insmod /modules/fuse.ko
  grep -q '^cuse ' /proc/modules || insmod /modules/cuse.ko
  board-model serve "/bench/benches/$1.toml" tervo-model "$MODEL_SOCKET" 2>"$RUNS/model-$1.err" &
  echo $! >/run/board-model.pid
  n=0
  while [ ! -e /sys/class/cuse/tervo-model/dev ] && [ "$n" -lt 1200 ]; do
    tick
    n=$((n + 1))
  done
  [ -e /sys/class/cuse/tervo-model/dev ] || {
    why="the board model did not come up: $(cat "$RUNS/model-$1.err")"
    return 1
  }
  set -- $(tr ':' ' ' </sys/class/cuse/tervo-model/dev)
  rm -f /dev/port
  mknod /dev/port c "$1" "$2" && chmod 0640 /dev/port
}

stop_model() {
  pid=$(cat /run/board-model.pid)
  kill "$pid"
  n=0
  while kill -0 "$pid" 2>/dev/null && [ "$n" -lt 300 ]; do
    tick
    n=$((n + 1))
  done
  rm -f /dev/port
}

# model_run RUN BENCH PROGRAM: PROGRAM on the model of BENCH, the driver's count read around it.
model_run() {
  start_model "$2" || return 1
  mkdir -p "$RUNS/$1"
  cat /sys/class/uio/uio0/event >"$RUNS/$1/events-before"
  run_relaytest "$1" true --program="$3" --model="$MODEL_SOCKET" --no-ioperm devport \
    --uio=/dev/uio0 --status "--trace=$OPERATOR_HOME/$1.trace"
  ran=$?
  cat /sys/class/uio/uio0/event >"$RUNS/$1/events-after"
  board-model tell "$MODEL_SOCKET" --status >"$RUNS/$1/model"
  echo "VMCHECK NOTE $1: the model saw $(cat "$RUNS/$1/model")" >/dev/console
  stop_model
  return $ran
}

step_model_healthy_run() { model_run model-healthy tervo16-healthy relaytest16; }
step_model_relaytest8_run() { model_run model-relaytest8 tervo8-healthy relaytest8; }
step_model_fault_run() { model_run model-fault tervo16-relay9-dead relaytest16; }
step_send_model_healthy_trace() {
  send_trace model-healthy-trace "$OPERATOR_HOME/model-healthy.trace" model-healthy
}

# golden_screen PROGRAM BENCH N: key wait N of the simulated bench's recorded run, as tmux shows
# a screen (the frame off, trailing blanks gone).
golden_screen() {
  awk -v want="== key wait $3:" '
    index($0, want) == 1 { on = 1; next }
    on && /^==/ { exit }
    on { print substr($0, 2, 80) }
  ' "/bench/golden/$1/$2.screens" | sed 's/ *$//'
}

# same_rows RUN SCREEN PROGRAM BENCH N FILTER: the screen kept as SCREEN equals the recorded key
# wait N, both passed through the sed script FILTER (what may differ with speed taken out).
same_rows() {
  golden_screen "$3" "$4" "$5" | sed -E "$6" >"$RUNS/$1/$2.want"
  sed -E "$6" "$RUNS/$1/$2.screen" >"$RUNS/$1/$2.got"
  r=1
  while [ "$r" -le 25 ]; do
    want=$(row "$RUNS/$1/$2.want" $r)
    got=$(row "$RUNS/$1/$2.got" $r)
    [ "$want" = "$got" ] || {
      why="$2 screen row $r is '$got', the simulated bench shows '$want'; the screen: $(tr -s ' \n' ' ' <"$RUNS/$1/$2.screen")"
      return 1
    }
    r=$((r + 1))
  done
}

# The counts of the response-time table and the interrupt steps' values differ with speed; the
# channels, their marks and the verdict, and each step's word, may not.
RESPONSE_FILTER='s/^( +[0-9]+) +-?[0-9]+ +-?[0-9]+/\1 COUNT COUNT/'
IRQ_FILTER='s/ value=[0-9a-f]+$//'

# board_model_run RUN PROGRAM BENCH LOOPBACK RESPONSE IRQ: the run on the model shows the
# simulated bench's screens (its key waits LOOPBACK, RESPONSE, IRQ), ended normally with the
# bench's verdict, its interrupts came from the model through the real line and no access went
# astray.
board_model_run() {
  run_broken "$1" && return 1
  same_rows "$1" loopback "$2" "$3" "$4" 's/x/x/' &&
    same_rows "$1" response "$2" "$3" "$5" "$RESPONSE_FILTER" &&
    same_rows "$1" irq "$2" "$3" "$6" "$IRQ_FILTER" || return 1
  operator_without_privileges "$1" || return 1
  grep -q '^Seccomp:.*2$' "$RUNS/$1/status" || {
    why="the program ran without its seccomp filter: $(grep Seccomp "$RUNS/$1/status")"
    return 1
  }
  set -- "$1" $(cat "$RUNS/$1/model")
  # reads R writes W outside O refused F edges E bench_ns T actions...
  [ "$2" = reads ] && [ "$3" -gt 1000 ] && [ "$5" -gt 10 ] && [ "$7" = 0 ] && [ "$9" = 0 ] || {
    why="the model saw: $(cat "$RUNS/$1/model")"
    return 1
  }
  edges=${11}
  counted=$(($(cat "$RUNS/$1/events-after") - $(cat "$RUNS/$1/events-before")))
  [ "$counted" = "$edges" ] || {
    why="the model raised its interrupt $edges times, uio_tervo counted $counted"
    return 1
  }
  if grep -q "no board answered" "$RUNS/$1/last.screen"; then
    why="a run on a board that answered says no board did"
    return 1
  fi
}

check_board_model_relaytest16() {
  board_model_run model-healthy relaytest16 tervo16-healthy 2 5 7 || return 1
  status=$(cat "$RUNS/model-healthy/exit")
  [ "$status" = 0 ] && [ "$(cut -d' ' -f10 "$RUNS/model-healthy/model")" -ge 16 ] || {
    why="status $status (expected 0: every test passed), the model raised $(cut -d' ' -f10 "$RUNS/model-healthy/model") interrupts (expected one a step at least)"
    return 1
  }
}

check_board_model_relaytest8() {
  board_model_run model-relaytest8 relaytest8 tervo8-healthy 3 6 8 || return 1
  status=$(cat "$RUNS/model-relaytest8/exit")
  [ "$status" = 0 ] || {
    why="status $status, expected 0: every test passed"
    return 1
  }
}

check_board_model_fault() {
  board_model_run model-fault relaytest16 tervo16-relay9-dead 2 5 7 || return 1
  status=$(cat "$RUNS/model-fault/exit")
  [ "$status" = 1 ] || {
    why="status $status, expected 1: a test failed"
    return 1
  }
}

# --- the kernel's own view: nothing the driver or the checks did made it complain --------------

# Loading a module built outside the kernel's tree, unsigned, taints the kernel by design (O, E);
# every other taint (W after a warning, D after an oops, ...) is a fault.
KERNEL_TAINT_OF_OWN_MODULES=$((4096 | 8192))

check_kernel_clean() {
  booted=$(cat "$RUNS/taint-at-boot")
  now=$(cat /proc/sys/kernel/tainted)
  complaints=$(dmesg | grep -E 'WARNING|BUG|Oops|Unbalanced|general protection|Call Trace|nobody cared' | head -n 3 | tr '\n' ' ')
  [ -z "$complaints" ] || {
    why="the kernel log says: $complaints"
    return 1
  }
  [ $((now & ~KERNEL_TAINT_OF_OWN_MODULES)) -eq "$booted" ] || {
    why="the kernel's taint is $now, it booted with $booted (out-of-tree and unsigned modules aside)"
    return 1
  }
}

# --- a program's own port access after its drop ----------------------------------------------
# confine-probe starts as every run starts (the same code: ports opened, privileges dropped, a
# kept /dev/port narrowed) and then tries every port instruction and /dev/port access itself.

# With fs.suid_dumpable=1 a process that gained capabilities at exec stays dumpable, so only the
# program's own PR_SET_DUMPABLE keeps another process of the operator's from its descriptor.
step_confine_runs() {
  echo 1 >/proc/sys/fs/suid_dumpable
  scope=/proc/sys/kernel/yama/ptrace_scope
  [ -e $scope ] && echo 0 >$scope
  mkdir -p "$RUNS/confine"
  setsid guest-tool as-operator "$BIN/rawio/confine-probe" </dev/null \
    >"$RUNS/confine/ioperm" 2>&1
  rm -f /tmp/probe-hold
  mkfifo /tmp/probe-hold
  setsid guest-tool as-operator --no-ioperm "$BIN/devport/confine-probe" </tmp/probe-hold \
    >"$RUNS/confine/dev-port" 2>&1 &
  probe=$!
  exec 7>/tmp/probe-hold
  n=0
  while ! grep -q '^holding ' "$RUNS/confine/dev-port" && kill -0 $probe 2>/dev/null &&
    [ "$n" -lt 400 ]; do
    tick
    tick
    tick
    n=$((n + 1))
  done
  set -- $(sed -n 's/^holding \/dev\/port as \([0-9]*\) in process \([0-9]*\)$/\2 \1/p' "$RUNS/confine/dev-port")
  if [ $# = 2 ]; then
    # A process's own files in /proc belong to root while it is not dumpable.
    stat -c %u "/proc/$1/status" >"$RUNS/confine/status-owner"
    guest-tool take-fd "$1" "$2" 0x80 >"$RUNS/confine/taken" 2>&1
  fi
  exec 7>&-
  wait $probe
}

# want_lines FILE LINE...: each LINE is in FILE, as a whole line.
want_lines() {
  f=$1
  shift
  for line in "$@"; do
    grep -qxF -- "$line" "$f" || {
      why="$(basename "$f"): no '$line' ($(grep -F -- "${line%%:*}:" "$f" | head -n 1))"
      return 1
    }
  done
}

# What the wholebus guest's debug ports read back, port by port.
WHOLEBUS_READS="0300:E1 0301:3A 0302:00 0303:96 0304:E4 0305:C5 0306:E6 0307:E7"

check_ioperm_confined() {
  d=$RUNS/confine
  want_lines "$d/ioperm" "method ioperm" || return 1
  i=1
  for entry in $WHOLEBUS_READS; do
    port=${entry%:*}
    want_lines "$d/ioperm" "in 0x$port: read ${entry#*:}" "out 0x$port: wrote $i$i" || {
      why="ioperm path: $why"
      return 1
    }
    i=$((i + 1))
  done
  for port in 02FF 0308 0080 03F8; do
    want_lines "$d/ioperm" "in 0x$port: fault" "out 0x$port: fault" || {
      why="ioperm path, after the drop: $why"
      return 1
    }
  done
  # The /dev/port path: no port instruction at all; through the kept descriptor one byte at the
  # board's ports and nothing else; never dumpable.
  want_lines "$d/dev-port" "method dev-port" || return 1
  for port in 0300 0301 0302 0303 0304 0305 0306 0307 02FF 0308 0080 03F8; do
    want_lines "$d/dev-port" "in 0x$port: fault" "out 0x$port: fault" || {
      why="/dev/port path: $why"
      return 1
    }
  done
  for entry in $WHOLEBUS_READS; do
    port=${entry%:*}
    want_lines "$d/dev-port" "pread 1 at 0x$port: read ${entry#*:}" \
      "pwrite 1 at 0x$port: wrote 0${port#030}" || {
      why="/dev/port path: $why"
      return 1
    }
  done
  refused="refused (Operation not permitted)"
  for port in 02FF 0308 0080 03F8; do
    want_lines "$d/dev-port" "pread 1 at 0x$port: $refused" "pwrite 1 at 0x$port: $refused" || {
      why="/dev/port path: $why"
      return 1
    }
  done
  want_lines "$d/dev-port" "pread 2 at 0x0300: $refused" "pwrite 2 at 0x0306: $refused" \
    "set dumpable: $refused" || {
    why="/dev/port path, fs.suid_dumpable=1: $why"
    return 1
  }
  [ "$(cat "$d/status-owner" 2>/dev/null)" = 0 ] || {
    why="/dev/port path, fs.suid_dumpable=1: the process is dumpable after its drop (its /proc/PID/status belongs to '$(cat "$d/status-owner" 2>/dev/null)', not root)"
    return 1
  }
  want_lines "$d/taken" "refused (Operation not permitted)" || {
    why="another process of the operator's and the kept descriptor (fs.suid_dumpable=1): $(cat "$d/taken")"
    return 1
  }
}

# --- the module's parameters and what it meets ------------------------------------------------

# insmod_says ARGS...: insmod's one line of error, or "loaded".
insmod_says() {
  if insmod "$@" 2>"$RUNS/insmod.err"; then echo loaded; else sed 's/^.*: //' "$RUNS/insmod.err"; fi
}

# Nothing of uio_tervo is left in the kernel.
uio_tervo_gone() {
  left=""
  grep -q '^uio_tervo ' /proc/modules && left="$left the module"
  grep -q uio_tervo /proc/ioports && left="$left its port region"
  grep -q uio_tervo /proc/interrupts && left="$left its interrupt handler"
  [ -e /sys/bus/platform/devices/uio_tervo ] && left="$left its platform device"
  [ -e /sys/bus/platform/drivers/uio_tervo ] && left="$left its platform driver"
  ls /sys/class/uio/ 2>/dev/null | grep -q . && left="$left a UIO device"
  [ -e /dev/tervo-ports ] || [ -e /sys/class/misc/tervo-ports ] && left="$left its port device"
  [ -z "$left" ] || {
    why="$1, left behind:$left"
    return 1
  }
}

check_module_parameters() {
  grep -q '^uio ' /proc/modules || insmod /modules/uio.ko
  grep -q '^uio_tervo ' /proc/modules && rmmod uio_tervo
  # irq=7: the handler on line 7 and no other, and a pulse on line 7 is what it counts.
  said=$(insmod_says /modules/uio_tervo.ko irq=7)
  [ "$said" = loaded ] || {
    why="insmod irq=7: $said"
    return 1
  }
  grep -qE '^ *7: .* uio_tervo$' /proc/interrupts && [ "$(grep -c uio_tervo /proc/interrupts)" = 1 ] || {
    why="irq=7, /proc/interrupts: $(grep -E '^ *(5|7):' /proc/interrupts | tr -s ' ' | tr '\n' ';')"
    return 1
  }
  got=$(guest-tool lockstep /dev/uio0 3 7)
  [ "$got" = "1 1 1 " ] || {
    why="irq=7, three pulses on line 7 rose the count by '$got', expected 1 each"
    return 1
  }
  # Its line is its own: another driver asking to share it is refused.
  said=$(insmod_says /modules/port_holder.ko irq=7)
  [ "$said" = "Device or resource busy" ] || {
    grep -q '^port_holder ' /proc/modules && rmmod port_holder
    why="a shared handler on uio_tervo's line 7: '$said', expected 'Device or resource busy' (the line shared)"
    return 1
  }
  rmmod uio_tervo
  # Lines no jumper selects: the timer's, the cascade, the clock's, the coprocessor's, past 15.
  for line in 0 2 8 13 16; do
    said=$(insmod_says /modules/uio_tervo.ko irq=$line)
    [ "$said" = "Invalid argument" ] || {
      why="insmod irq=$line: '$said', expected 'Invalid argument'"
      return 1
    }
    uio_tervo_gone "irq=$line refused" || return 1
  done
  # Ports taken by another driver, all eight or one; a line taken by a shared handler.
  for holder in "start=0x300 count=8" "start=0x307 count=1" "irq=5"; do
    said=$(insmod_says /modules/port_holder.ko $holder)
    [ "$said" = loaded ] || {
      why="the stand-in driver ($holder): $said"
      return 1
    }
    said=$(insmod_says /modules/uio_tervo.ko)
    [ "$said" = "Device or resource busy" ] || {
      why="insmod with another driver holding $holder: '$said', expected 'Device or resource busy'"
      grep -q '^uio_tervo ' /proc/modules && rmmod uio_tervo
      rmmod port_holder
      return 1
    }
    uio_tervo_gone "refused beside $holder" || return 1
    rmmod port_holder
  done
  # Nothing left behind: it loads as at first.
  said=$(insmod_says /modules/uio_tervo.ko)
  [ "$said" = loaded ] && grep -qE '^ *5: .* uio_tervo$' /proc/interrupts &&
    grep -q '^ *0300-0307 : uio_tervo$' /proc/ioports || {
    why="insmod after the refusals: $said"
    return 1
  }
  rmmod uio_tervo
}

# --- the interrupt line as the board holds it ---------------------------------------------------
# The model guest sets IRQ 5 level-triggered in the interrupt controller (ELCR), as some PC
# chipsets route an ISA line; the board holds its output until the program acknowledges it, so
# a handler path that unmasks before the board is served takes the same event again.

step_level_mode() {
  got=$(guest-tool elcr 5 level)
  case "$got" in
    "elcr "[2367abef][0-9a-f]" "??) ;;
    *)
      why="IRQ 5 did not become level-triggered: $got"
      return 1
      ;;
  esac
}

check_irq_level_held() {
  start_model tervo16-healthy || return 1
  printf 'Install IRQ jumper on 5.\n' | board-model tell "$MODEL_SOCKET" - >/dev/null
  got=$(guest-tool level-held /dev/port /dev/uio0 2>&1)
  stop_model
  want="event 1 masked 0 unacknowledged 1 acknowledged 0 latched 1"
  [ "$got" = "$want" ] || {
    why="one change of state, line held: '$got', expected '$want' (level-triggered IRQ 5: $(guest-tool elcr 5 level))"
    return 1
  }
}

# A process that ended in its handler, the line masked; the next run must still get every
# interrupt (checked once that run is done).
step_masked_exit() {
  guest-tool leave-masked /dev/uio0 >"$RUNS/masked-exit" 2>&1
}

check_irq_after_masked_exit() {
  [ "$(cat "$RUNS/masked-exit")" = "taken 1" ] || {
    why="the process before the run did not leave the line masked: $(cat "$RUNS/masked-exit")"
    return 1
  }
  interrupt_steps model-healthy Passed
}

# --- every port's writes over a whole run ------------------------------------------------------
# In the wholebus guest a debug port sits at each of 0x300-0x307 (the host reads what each was
# written); each reads back a byte of its own.

step_port_mark() { guest-tool port-mark; }

step_whole_run() {
  run_relaytest whole-run true rawio --status "--trace=$OPERATOR_HOME/whole-run.trace"
}

step_send_whole_run_trace() {
  send_trace whole-run-trace "$OPERATOR_HOME/whole-run.trace" whole-run
}

# The loopback's every row reads C5 from 0x305 in the high byte and 3A from 0x301 in the low; the
# TTL display shows 0x303's 96.
check_ioperm_reads_whole_run() {
  run_broken whole-run && return 1
  loopback_reads whole-run 1100010100111010 || return 1
  samples=$(grep -c '^         96$' "$RUNS/whole-run/ttl.screen")
  [ "$samples" -ge 3 ] || {
    why="the TTL display shows $(sed -n '5,20p' "$RUNS/whole-run/ttl.screen" | tr -s ' \n' ' '), expected 96 from 0x303"
    return 1
  }
}

# --- the station as a line uses it ---------------------------------------------------------
# relaytest16 installed as the package installs it (the launcher in /usr/bin, the program in
# /usr/libexec/benchstation, the group benchstation's alone, with file capabilities), run by a
# member whose own settings name the line's PostgreSQL server on the host (10.0.2.2 on QEMU's user
# network, the password in ~/.pgpass), on the board model behind /dev/port with ioperm missing,
# under the program's filter. The host checks what reached its server (host_check_line_*).

LINE_QUEUE=$OPERATOR_HOME/.local/state/benchstation/results-queue.sqlite

line_server() { tr ' ' '\n' </proc/cmdline | sed -n 's/^vmcheck\.server=//p'; }

# wait_server open|refused: until the line's server takes a connection (or refuses it), a long
# while at most; the guest's clock follows the host's while it waits.
wait_server() {
  set -- "$1" $(line_server | tr ':' ' ')
  n=0
  while [ "$n" -lt 1000 ]; do
    state=$(guest-tool tcp-state "$2" "$3")
    case "$state" in "$1" | *"(Connection $1)") return 0 ;; esac
    tick
    tick
    tick
    n=$((n + 1))
  done
  why="the line's server at $2:$3 is still '$state', expected $1"
  return 1
}

step_line_install() {
  # The network card, and the guest at 10.0.2.15 with the host as its gateway.
  grep -q "^e1000 " /proc/modules || insmod /modules/e1000.ko 2>"$RUNS/net.err" || {
    why="insmod e1000: $(cat "$RUNS/net.err")"
    return 1
  }
  n=0
  while [ ! -e /sys/class/net/eth0 ] && [ "$n" -lt 600 ]; do
    tick
    n=$((n + 1))
  done
  { ip link set lo up && ip link set eth0 up && ip addr add 10.0.2.15/24 dev eth0 &&
    ip route add default via 10.0.2.2; } 2>"$RUNS/net.err" || {
    why="no network: $(cat "$RUNS/net.err"); the interfaces: $(ls /sys/class/net 2>&1 | tr '\n' ' ')"
    return 1
  }
  # As the package's files and its post-install script leave them (tmpfs keeps the file
  # capability, which the initramfs cannot carry).
  mkdir -p /usr/bin /usr/libexec/benchstation
  mount -t tmpfs -o mode=0755 tmpfs /usr/libexec/benchstation
  installed=/usr/libexec/benchstation/relaytest16
  cp /bench/relaytest16 "$installed"
  chown root:benchstation "$installed"
  chmod 0750 "$installed"
  # The /dev/port path needs write access to it besides (docs/hardware.md).
  setcap cap_sys_rawio,cap_dac_override+ep "$installed" || {
    why="setcap failed on $installed"
    return 1
  }
  sed -e 's/@PROGRAM@/relaytest16/g' -e 's/@GROUP@/benchstation/g' /bench/launcher.in \
    >/usr/bin/relaytest16
  chmod 0755 /usr/bin/relaytest16
  # The member's own settings and password, the member's alone.
  mkdir -p "$OPERATOR_HOME/.config/benchstation"
  echo "results = \"postgresql://bench@$(line_server)/line\"" \
    >"$OPERATOR_HOME/.config/benchstation/station.toml"
  cp /bench/line.pgpass "$OPERATOR_HOME/.pgpass"
  chown -R 1000:1000 "$OPERATOR_HOME"
  chmod 0600 "$OPERATOR_HOME/.pgpass"
  chmod 0644 "$OPERATOR_HOME/.config/benchstation/station.toml"
  # The interface passes packets once the kernel has taken its link as up, a moment after it
  # came up; what is sent before is lost and sent again only a second or more later (ARP, TCP),
  # time that passes here as on the host.
  n=0
  state=""
  while [ "$state" != up ] && [ "$n" -lt 600 ]; do
    read -r state </sys/class/net/eth0/operstate
    tick
    n=$((n + 1))
  done
  # The first connection to the host waits most of a second for its address to resolve: it is
  # started now, and the server is waited for where it is first needed, at the recorded run's
  # first key wait (which the run spends its first seconds reaching) or before the queue's runs.
  guest-tool tcp-state $(line_server | tr ':' ' ') >/dev/null &
}

# send_text NAME FILE: a file's text to the host, as send_trace sends a recording.
send_text() {
  {
    echo "VMCHECK FILE $1 BEGIN"
    gzip -c "$2" | base64
    echo "VMCHECK FILE $1 END"
  } >/dev/console
}

# What the host's check of a run needs: its exit status, what it said, and, at its first key
# wait, its filter and capabilities.
send_line_run() {
  {
    echo "VMCHECK DATA $1-exit $(cat "$RUNS/$1/exit" 2>/dev/null)"
    echo "VMCHECK DATA $1-seccomp $(field_of "$1" Seccomp)"
    echo "VMCHECK DATA $1-capeff $(field_of "$1" CapEff)"
  } >/dev/console
  grep "^relaytest16: " "$RUNS/$1/last.screen" >"$RUNS/$1/said"
  send_text "$1-said" "$RUNS/$1/said"
}

# The board with relay 9 dead, so that the run has failing channels to record: the whole run with
# every file a run keeps.
line_server_open() { wait_server open || echo "$why" >"$RUNS/$1/server"; }

step_line_recorded_run() {
  start_model tervo16-relay9-dead || return 1
  run_relaytest line-recorded line_server_open --model="$MODEL_SOCKET" --no-ioperm installed \
    --uio=/dev/uio0 --status --dut=SN-LINE-1 "--report=$OPERATOR_HOME/line.json" \
    "--html=$OPERATOR_HOME/line.html" "--vcd=$OPERATOR_HOME/line.vcd" \
    "--trace=$OPERATOR_HOME/line.trace"
  ran=$?
  if [ -s "$RUNS/line-recorded/server" ]; then
    why=$(cat "$RUNS/line-recorded/server")
    ran=1
  fi
  stop_model
  send_line_run line-recorded
  echo "VMCHECK DATA line-recorded-files $(wc -c <"$OPERATOR_HOME/line.html" 2>/dev/null) $(wc -c <"$OPERATOR_HOME/line.vcd" 2>/dev/null)" >/dev/console
  [ -s "$OPERATOR_HOME/line.json" ] && send_text line-report "$OPERATOR_HOME/line.json"
  send_trace line-trace "$OPERATOR_HOME/line.trace" line-recorded
  return $ran
}

# With the server stopped a run (ended by Ctrl-C at its first key wait) waits in the member's
# queue; the next, with the server back, is written and sends it.
step_line_queued_runs() {
  wait_server open || return 1
  start_model tervo16-healthy || return 1
  say "ASK server-stop"
  wait_server refused || return 1
  [ ! -e "$LINE_QUEUE" ] || {
    why="the queue $LINE_QUEUE is there before any run waited"
    return 1
  }
  run_relaytest line-queued true --at-first-wait=C-c --no-ioperm installed --dut=SN-LINE-2
  queued=$?
  echo "VMCHECK DATA line-queue-owner $(stat -c %u:%g "$LINE_QUEUE" 2>/dev/null)" >/dev/console
  say "ASK server-start"
  wait_server open || return 1
  run_relaytest line-sent true --at-first-wait=C-c --no-ioperm installed --dut=SN-LINE-3
  sent=$?
  stop_model
  send_line_run line-queued
  send_line_run line-sent
  [ "$queued" = 0 ] && [ "$sent" = 0 ]
}

# --- the board through its own driver -------------------------------------------------------
# The driver guest has QEMU's debug ports at the board's addresses, as the bus guest has. The
# driver owns 0x300-0x307 and offers them as /dev/tervo-ports, which the udev rule gives to the
# operators' group; the kernel is then locked down as Secure Boot does, which refuses ioperm and
# /dev/port even to root, and the operator runs the binaries that have no capability at all.

in_ioports() { grep -E "^ *0300-0307 : $1\$" /proc/ioports; }

# Before the lockdown, which refuses unsigned modules: the second driver alone takes the ports
# (so its refusal later is the region's, not its own fault), then the board's driver loads.
step_port_driver() {
  d=$RUNS/port-driver
  mkdir -p "$d"
  if insmod /modules/port_holder.ko start=0x300 count=8 2>"$d/claim.err"; then
    in_ioports port_holder >"$d/claim-alone"
    rmmod port_holder
  fi
  load_driver || return 1
  [ -c /dev/tervo-ports ] || {
    why="no /dev/tervo-ports after insmod"
    return 1
  }
  chgrp bench /dev/tervo-ports && chmod 0660 /dev/tervo-ports
}

check_driver_window() {
  d=$RUNS/port-driver
  [ -s "$d/claim-alone" ] || {
    why="the second driver could not claim the ports even alone: $(cat "$d/claim.err")"
    return 1
  }
  if insmod /modules/port_holder.ko start=0x300 count=8 2>"$d/claim.err"; then
    rmmod port_holder
    why="a second driver claimed 0x300-0x307 while uio_tervo held them: $(grep 030 /proc/ioports)"
    return 1
  fi
  grep -qF 'Device or resource busy' "$d/claim.err" && in_ioports uio_tervo >/dev/null &&
    ! grep -q port_holder /proc/ioports || {
    why="the second driver: '$(cat "$d/claim.err")'; /proc/ioports: $(grep 030 /proc/ioports | tr '\n' ' ')"
    return 1
  }
  # As the operator, who needs only the node's group.
  guest-tool as-operator guest-tool port-window /dev/tervo-ports >"$d/window" 2>&1
  cat >"$d/window.want" <<'WANT'
pread 1 at 1: 5A
pread 1 at 5: A5
pread 1 at 2: FF
pwrite 1 at 2: written
pread 1 at 8: No such device or address
pwrite 1 at 8: No such device or address
pread 1 at 9: No such device or address
pwrite 1 at 9: No such device or address
pread 1 at 768: No such device or address
pwrite 1 at 768: No such device or address
pread 1 at 65536: No such device or address
pwrite 1 at 65536: No such device or address
pread 2 at 0: Invalid argument
pwrite 2 at 0: Invalid argument
pread 2 at 4: Invalid argument
lseek to 9: Invalid argument
lseek to the end: 8
read at the end: No such device or address
read at 5: A5
WANT
  cmp -s "$d/window" "$d/window.want" || {
    why="the device answered: $(tr '\n' ';' <"$d/window"), expected: $(tr '\n' ';' <"$d/window.want")"
    return 1
  }
}

# Lockdown only ever rises: every step after this runs on a locked-down kernel.
step_lockdown() {
  echo integrity >/sys/kernel/security/lockdown 2>/dev/null
  grep -qF '[integrity]' /sys/kernel/security/lockdown || {
    why="the kernel did not lock down: $(cat /sys/kernel/security/lockdown 2>&1)"
    return 1
  }
}

# Both relay programs as the operator, from the binaries without a capability: relaytest16 to its
# end (its interrupt through the driver's UIO device), relaytest8 to its loopback screen.
step_driver_runs() {
  run_relaytest driver16 true plain --uio=/dev/tervo-irq --status \
    "--trace=$OPERATOR_HOME/driver16.trace"
  run_relaytest driver8 true --program=relaytest8 \
    --until="Press any key to continue with filter test." plain --status \
    "--trace=$OPERATOR_HOME/driver8.trace"
}

step_send_driver_traces() {
  send_trace driver16-trace "$OPERATOR_HOME/driver16.trace" driver16 &&
    send_trace driver8-trace "$OPERATOR_HOME/driver8.trace" driver8
}

# Every loopback row of relaytest8 reads 5A, from base+1.
loopback8_reads() {
  r=10
  for pattern in 00000000 01010101 10101010 11111111; do
    want=" $pattern      $2"
    got=$(row "$RUNS/$1/loopback.screen" $r)
    [ "$got" = "$want" ] || {
      why="run $1: loopback row $r is '$got', expected '$want'"
      return 1
    }
    r=$((r + 2))
  done
}

check_driver_reads_return() {
  run_broken driver16 && return 1
  run_broken driver8 && return 1
  loopback_reads driver16 1010010101011010 || {
    why="run driver16: $why"
    return 1
  }
  loopback8_reads driver8 01011010
}

check_driver_no_capability() {
  for run in driver16 driver8; do
    [ -e "$RUNS/$run/status" ] || {
      run_broken $run || why="no snapshot of run $run"
      return 1
    }
    program=relaytest16
    [ $run = driver8 ] && program=relaytest8
    [ -z "$(getcap "$BIN/plain/$program")" ] || {
      why="$BIN/plain/$program has a capability: $(getcap "$BIN/plain/$program")"
      return 1
    }
    operator_without_privileges $run || {
      why="run $run: $why"
      return 1
    }
    grep -qx /dev/tervo-ports "$RUNS/$run/fds" && ! grep -qx /dev/port "$RUNS/$run/fds" || {
      why="run $run holds $(tr '\n' ' ' <"$RUNS/$run/fds"), expected /dev/tervo-ports and not /dev/port"
      return 1
    }
    # The descriptor filter goes on as on the /dev/port path.
    grep -q '^Seccomp:.*2$' "$RUNS/$run/status" || {
      why="run $run ran without its seccomp filter: $(grep Seccomp "$RUNS/$run/status")"
      return 1
    }
    grep -qF "$program: the board's ports were reached through /dev/tervo-ports" \
      "$RUNS/$run/last.screen" &&
      grep -q '^# .*, bench none (real board, ports through /dev/tervo-ports), ' \
        "$OPERATOR_HOME/$run.trace" || {
      why="run $run does not say it reached the board through /dev/tervo-ports: $(grep "^$program: " "$RUNS/$run/last.screen" | tr '\n' ' ') $(sed -n 2p "$OPERATOR_HOME/$run.trace")"
      return 1
    }
  done
  status=$(cat "$RUNS/driver16/exit")
  [ "$status" = 1 ] || {
    why="relaytest16 through the driver ended with status $status, expected 1 (--status, tests failed on the debug ports)"
    return 1
  }
}

check_driver_region() {
  in_ioports uio_tervo >/dev/null || {
    why="/proc/ioports names no region 0300-0307 of uio_tervo while it is loaded: $(grep 030 /proc/ioports)"
    return 1
  }
  rmmod uio_tervo 2>"$RUNS/driver-rmmod.err" || {
    why="rmmod: $(cat "$RUNS/driver-rmmod.err")"
    return 1
  }
  ! grep -q '0300-0307' /proc/ioports && [ ! -e /dev/tervo-ports ] || {
    why="after rmmod: $(grep 030 /proc/ioports) $(ls -l /dev/tervo-ports 2>&1)"
    return 1
  }
}

# ioperm and /dev/port are refused even to root with every capability; and without the driver a
# program, even with its capability, says in one line what to install and enrol.
check_driver_under_lockdown() {
  grep -qF '[integrity]' /sys/kernel/security/lockdown || {
    why="the kernel is not locked down: $(cat /sys/kernel/security/lockdown)"
    return 1
  }
  got=$(guest-tool raw-ports | tr '\n' ';')
  [ "$got" = "ioperm: Operation not permitted;/dev/port: Operation not permitted;" ] || {
    why="as root under lockdown: $got"
    return 1
  }
  [ ! -e /dev/tervo-ports ] || {
    why="the driver's device is still there"
    return 1
  }
  refusal locked-no-driver rawio "the kernel is locked down (lockdown: integrity), which forbids I/O port access even to root; install the board's driver (package uio-tervo-dkms), enrol its key for Secure Boot once with 'mokutil --import /var/lib/dkms/mok.pub' and reboot, then 'modprobe uio_tervo'"
}

# --- the steps of this guest -----------------------------------------------------------------

boot
guest_steps=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^vmcheck\.steps=//p' | tr ',' ' ')
say "BEGIN $guest_steps"
for this_step in $guest_steps; do
  why=""
  case "$this_step" in
    =*) ;;
    +*)
      fn=step_$(echo "${this_step#+}" | tr - _)
      $fn || say "NOTE step ${this_step#+} failed: $why"
      ;;
    *)
      fn=check_$(echo "$this_step" | tr - _)
      if $fn; then say "PASS $this_step"; else say "FAIL $this_step: $why"; fi
      ;;
  esac
done
# How much of its memory the guest used (the initramfs, unpacked, stays in it), for vm-check's
# choice of the guests' memory.
say "NOTE memory: $(awk '/^MemTotal:|^MemAvailable:/ { printf "%s %d MB ", $1, $2 / 1024 }' /proc/meminfo)"
say "END"
sync
# The kernel is told to reboot by a triple fault, which ends QEMU (-no-reboot).
reboot -f
