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
  mkdir -p "$RUNS" "$OPERATOR_HOME"
  chown 1000:1000 "$OPERATOR_HOME"
  # An installed copy per way of letting the operator run it, each with its own capabilities
  # (cpio carries none): the file capability the docs prefer, the pair the /dev/port path needs,
  # and none at all. tmpfs keeps security.capability and is not nosuid.
  mount -t tmpfs -o mode=0755 tmpfs "$BIN"
  for kind in rawio devport plain; do
    mkdir -p "$BIN/$kind"
    cp /bench/relaytest16 "$BIN/$kind/relaytest16"
  done
  setcap cap_sys_rawio+ep "$BIN/rawio/relaytest16"
  setcap cap_sys_rawio,cap_dac_override+ep "$BIN/devport/relaytest16"
}

# --- running relaytest16 as the operator in a terminal --------------------------------------

# tmux NAME ARGS...: the tmux server of run NAME (the operator's own).
tmux_of() {
  sock="/tmp/tmux-$1"
  shift
  tmux -S "$sock" "$@"
}

screen_of() { tmux_of "$1" capture-pane -p -t run; }

# wait_text RUN TEXT SECONDS: until TEXT is on the run's screen; its screen is left in
# $RUNS/RUN/screen. Non-zero when the time ran out or the program ended first. Looks every second
# at first, then every third: each look is a tmux client taking the guest's one processor from
# the program.
wait_text() {
  local n=0 pause
  while [ "$n" -lt "$3" ]; do
    screen_of "$1" >"$RUNS/$1/screen" 2>/dev/null
    grep -qF -- "$2" "$RUNS/$1/screen" && return 0
    [ -e "/tmp/$1.status" ] && return 1
    if [ "$n" -lt 5 ]; then pause=1; else pause=3; fi
    sleep $pause
    n=$((n + pause))
  done
  return 1
}

# The screen at one of the run's key waits, kept under a name, then the key that ends the wait.
keep_and_press() {
  cp "$RUNS/$1/screen" "$RUNS/$1/$2.screen"
  tmux_of "$1" send-keys -t run "$3"
}

# What the kernel says of the process at its first key wait: its IDs and capability sets, and
# the files it holds open.
snapshot_process() {
  pid=$(pidof relaytest16)
  cat "/proc/$pid/status" >"$RUNS/$1/status"
  for fd in /proc/"$pid"/fd/*; do readlink "$fd"; done >"$RUNS/$1/fds"
}

# run_relaytest RUN HOOK [--no-ioperm] [--at-first-wait=KEY] KIND ARGS...: relaytest16 of
# $BIN/KIND, started by the operator in an 80x25 terminal, keys typed at each prompt; with
# --at-first-wait only KEY (a tmux key name, or none) at the first, and then the run must end.
# HOOK (a function or `true`) runs at the first key wait. Leaves the screens and the exit status
# in $RUNS/RUN/; on a prompt that never came, $RUNS/RUN/broken says which.
run_relaytest() {
  run=$1 hook=$2
  shift 2
  filter=""
  if [ "$1" = --no-ioperm ]; then
    filter=--no-ioperm
    shift
  fi
  first_key=""
  case "$1" in
    --at-first-wait=*)
      first_key=${1#*=}
      shift
      ;;
  esac
  kind=$1
  shift
  mkdir -p "$RUNS/$run"
  rm -f "/tmp/$run.status"
  guest-tool as-operator $filter tmux -S "/tmp/tmux-$run" -f /dev/null new-session -d -s run \
    -x 80 -y 25 "trap true INT; $BIN/$kind/relaytest16 $*; echo \$? >/tmp/$run.status.new; mv /tmp/$run.status.new /tmp/$run.status; sleep 100000"
  # The shell in the terminal outlives a program that ends by SIGINT (Ctrl-C) thanks to its trap;
  # the program starts with SIGINT at its default all the same.
  # Each prompt, the text it waits at, how long it may take to come, what is kept of the screen.
  set -- "hit any key to start loopback test." 60 first \
    "Press any key to continue with filter test." 60 loopback \
    "Verify FLT jumpers are OFF" 30 - \
    "Install FLT jumpers" 240 - \
    "Hit any key to continue with IRQ test." 240 response \
    "Press any key to begin the IRQ test." 30 - \
    "Bit 15 Interrupt" 60 irq \
    "Displaying TTL inputs" 30 -
  while [ $# -gt 0 ]; do
    if ! wait_text "$run" "$1" "$2"; then
      echo "never saw \"$1\"" >"$RUNS/$run/broken"
      cp "$RUNS/$run/screen" "$RUNS/$run/broken.screen"
      break
    fi
    if [ "$3" = first ]; then
      snapshot_process "$run"
      $hook "$run"
      if [ -n "$first_key" ]; then
        cp "$RUNS/$run/screen" "$RUNS/$run/first.screen"
        [ "$first_key" = none ] || tmux_of "$run" send-keys -t run "$first_key"
        break
      fi
    fi
    if [ "$1" = "Displaying TTL inputs" ]; then
      # A few samples at 300 ms each.
      sleep 3
      screen_of "$run" >"$RUNS/$run/screen"
      keep_and_press "$run" ttl x
    elif [ "$3" = - ]; then
      tmux_of "$run" send-keys -t run x
    else
      keep_and_press "$run" "$3" x
    fi
    shift 3
  done
  n=0
  while [ ! -e "/tmp/$run.status" ] && [ "$n" -lt 30 ]; do
    sleep 1
    n=$((n + 1))
  done
  tmux_of "$run" capture-pane -p -J -t run >"$RUNS/$run/last.screen" 2>/dev/null
  # What the program said on standard error stays in the terminal below its last screen.
  grep "^relaytest16: " "$RUNS/$run/last.screen" | sed "s/^/VMCHECK NOTE $run: /" >/dev/console
  tmux_of "$run" kill-server 2>/dev/null
  if [ -e "/tmp/$run.status" ]; then
    cp "/tmp/$run.status" "$RUNS/$run/exit"
  else
    if [ ! -e "$RUNS/$run/broken" ]; then
      echo "the program did not end after its last key" >"$RUNS/$run/broken"
      cp "$RUNS/$run/last.screen" "$RUNS/$run/broken.screen"
    fi
    killall relaytest16 2>/dev/null
  fi
  ! run_broken "$run"
}

row() { sed -n "${2}p" "$1"; }

# run_broken RUN: sets $why when the run never got through its prompts.
run_broken() {
  [ -e "$RUNS/$1/broken" ] || return 1
  why="the run stopped: $(cat "$RUNS/$1/broken"); its screen: $(tr -s ' \n' ' ' <"$RUNS/$1/broken.screen" 2>/dev/null | cut -c1-300)"
}

# screens_on_empty_bus RUN: the screens of a run on an ISA range where nothing answers: every
# input reads all ones, every channel times out in both passes, the TTL inputs read FF.
screens_on_empty_bus() {
  run_broken "$1" && return 1
  d="$RUNS/$1"
  r=10
  for pattern in 0000000000000000 0101010101010101 1010101010101010 1111111111111111; do
    want=" $pattern      1111111111111111"
    got=$(row "$d/loopback.screen" $r)
    [ "$got" = "$want" ] || {
      why="loopback row $r is '$got', expected '$want'"
      return 1
    }
    r=$((r + 2))
  done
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
  status=$(cat "$d/exit")
  [ "$status" = 0 ] || {
    why="exit status $status"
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
  run_relaytest operator true rawio "--trace=$OPERATOR_HOME/run.trace"
}

# The other documented way: set-user-ID and set-group-ID root. Only the start matters here (the
# IDs it goes on with, the owner of what it creates), so the run ends at its first key wait.
step_setuid_run() {
  mkdir -p "$BIN/setuid"
  cp /bench/relaytest16 "$BIN/setuid/relaytest16"
  chown root:root "$BIN/setuid/relaytest16"
  chmod 6755 "$BIN/setuid/relaytest16"
  run_relaytest setuid true --at-first-wait=C-c setuid "--trace=$OPERATOR_HOME/setuid.trace"
}

check_ioperm_screens() { screens_on_empty_bus operator; }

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

check_trace_owned_by_operator() {
  owned_by_operator "$OPERATOR_HOME/setuid.trace" || return 1
  trace="$OPERATOR_HOME/run.trace"
  owned_by_operator "$trace" || return 1
  reads=$(grep -c ' R 030[0-7] ' "$trace")
  not_ff=$(grep ' R 030[0-7] ' "$trace" | grep -vc ' FF$')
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
  refusal no-cap plain "no permission for the board's ports 0x300-0x307 (ioperm: Operation not permitted): the program needs CAP_SYS_RAWIO; run it as root, or let an administrator grant it once with 'setcap cap_sys_rawio+ep $BIN/plain/relaytest16'" &&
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
step_driver() {
  { grep -q '^uio ' /proc/modules || insmod /modules/uio.ko; } 2>"$RUNS/insmod.err" &&
    insmod /modules/uio_tervo.ko 2>"$RUNS/insmod.err" || {
    why="insmod: $(cat "$RUNS/insmod.err")"
    return 1
  }
  for name in /sys/class/uio/uio*/name; do
    [ "$(cat "$name")" = uio_tervo ] || continue
    dev=/dev/$(basename "$(dirname "$name")")
    chgrp bench "$dev" && chmod 0660 "$dev" && ln -sf "$dev" /dev/tervo-irq
  done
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

# At the first key wait the program itself reads, through the /dev/port descriptor it kept after
# the drop, a port outside the board (0x80) and one of the board's (0x300).
probe_kept_port() {
  pid=$(pidof relaytest16)
  for port in 0x80 0x300; do guest-tool probe-port "$pid" $port; done >"$RUNS/$1/probe" 2>&1
}

step_dev_port_run() {
  run_relaytest dev-port probe_kept_port --no-ioperm devport --uio=/dev/uio0
}

check_dev_port_confined() {
  [ -s "$RUNS/dev-port/probe" ] || {
    why="no probe of the kept descriptor was made"
    return 1
  }
  grep -qx "port 0x0080: refused (Operation not permitted)" "$RUNS/dev-port/probe" &&
    grep -qx "port 0x0300: read FF" "$RUNS/dev-port/probe" || {
    why="the kept /dev/port descriptor: $(tr '\n' ';' <"$RUNS/dev-port/probe")"
    return 1
  }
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

step_pulsed_run() {
  guest-tool pulser 50 &
  pulser=$!
  run_relaytest pulsed try_rmmod rawio --uio=/dev/uio0
  ran=$?
  kill $pulser
  wait $pulser 2>/dev/null
  return $ran
}

check_irq_test_passes() { interrupt_steps pulsed Passed; }

check_module_unload() {
  [ "$(cat "$RUNS/pulsed/rmmod" 2>/dev/null | tr '\n' ' ')" = "refused device " ] || {
    why="rmmod while the program held /dev/uio0: $(cat "$RUNS/pulsed/rmmod" "$RUNS/pulsed/rmmod.err" 2>&1 | tr '\n' ' ')"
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
  [ -z "$left" ] || {
    why="left after rmmod:$left"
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

# --- the steps of this guest -----------------------------------------------------------------

boot
guest_steps=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^vmcheck\.steps=//p' | tr ',' ' ')
say "BEGIN $guest_steps"
for this_step in $guest_steps; do
  why=""
  case "$this_step" in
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
say "END"
sync
# The kernel is told to reboot by a triple fault, which ends QEMU (-no-reboot).
reboot -f
