// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/setup_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runner/shipped_benches.h"
#include "sim/bench_file.h"
#include "station/board_window.h"
#include "station/hardware/port_descriptor_filter.h"
#include "station/hardware/privileges.h"
#include "station/hardware/system.h"
#include "station/station.h"

namespace runner {
namespace {

namespace hardware = station::hardware;

// Every signal that ends a process by default and comes from outside it: the terminal, a closed
// pipe, kill, a timer or a resource limit (SIGXCPU, SIGXFSZ), and the real-time ones. Not the
// faults the process makes itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS from the
// port filter, SIGABRT from abort): after those the run cannot go on to its end, and a handler
// that returns would only meet the fault again.
std::vector<int> exit_signals() {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE,
                              SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                              SIGXCPU, SIGXFSZ, SIGIO,   SIGSTKFLT, SIGPWR};
  // The real-time range is walked at run time because the C library may keep some of these signals
  // for itself, so SIGRTMIN is a call and not a constant. Both ends belong to the range.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

// The handler only stores the number, because flushing files or restoring a terminal is not
// allowed inside a signal handler. A second signal overwrites the first, so the last one to arrive
// is the one on record.
void on_exit_signal(int signal) {
  station::pending_exit_signal = signal;
}

// The results writer runs as the user, and the run's signals are the run's: it ends when the run
// has handed over its record, or has gone without one.
bool become_results_writer() {
  if (!station::hardware::drop_privileges()) return false;
  std::vector<int> ignored = exit_signals();
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) ignored.push_back(signal);
  for (int signal : ignored) std::signal(signal, SIG_IGN);
  return true;
}

}  // namespace

bool fill_closed_standard_descriptors() {
  // The order matters: open() hands out the lowest free descriptor, so with everything below fd
  // already open it must return fd itself. If 1 is closed, for instance, 0 has been checked first
  // and /dev/null lands on 1. Any other number, -1 included, means the gap was not filled.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (::open("/dev/null", O_RDWR) != fd) return false;
    }
  }
  return true;
}

std::shared_ptr<results::WriterProcess> start_results_writer(
    const Program& program, BenchSource source, const std::optional<std::string>& results) {
  if (source == BenchSource::simulated || !program.profile) return nullptr;
  return results::WriterProcess::start(&become_results_writer,
                                       [results] { return results::find_recording(results); });
}

Result<std::unique_ptr<hardware::BoardPorts>> take_board_ports(const std::string& executable) {
  auto board_ports = hardware::BoardPorts::open(hardware::current_system(), executable);
  if (!board_ports) return board_ports.failure();
  if (auto dropped = hardware::drop_privileges(); !dropped) return dropped.failure();
  if (auto confined = (*board_ports)->confine(); !confined) return confined.failure();
  return board_ports;
}

Result<std::unique_ptr<hardware::BoardPorts>> give_up_privileges(BenchSource source,
                                                                 const std::string& executable) {
  if (source == BenchSource::board) return take_board_ports(executable);
  if (auto dropped = hardware::drop_privileges(); !dropped) return dropped.failure();
  if (source == BenchSource::replay) {
    if (auto confined = hardware::confine_without_ports(); !confined) return confined.failure();
  }
  return std::unique_ptr<hardware::BoardPorts>();
}

Result<std::unique_ptr<hardware::UioInterrupt>> open_board_interrupt(
    const Program& program, BenchSource source, const std::optional<std::string>& uio_device) {
  if (uio_device)
    return hardware::UioInterrupt::open(program.name, *uio_device, station::BoardWindow::kIrq);
  if (source == BenchSource::board && program.takes_board_interrupt) {
    std::fprintf(stderr,
                 "%s: no interrupt source is connected (no --uio=/dev/uioN), so the interrupt "
                 "test will fail every step; see docs/hardware.md\n",
                 program.name);
  }
  return std::unique_ptr<hardware::UioInterrupt>();
}

Result<BenchSetup> read_bench(const Program& program, const Options& options, BenchSource source,
                              const std::string& bench_folder) {
  BenchSetup bench{program.healthy_bench(), {}};
  // The recording is read, never written over by the report or the waveform.
  if (source == BenchSource::replay) {
    bench.files_read.emplace_back("the recording", *options.replay_file);
    return bench;
  }
  if (!options.bench_file) return bench;
  const auto path = choose_bench(*options.bench_file, bench_folder);
  if (!path) return path.failure();
  bench.files_read.emplace_back("the bench file", *path);
  auto config = sim::load_bench_file(*path);
  if (!config) return config.failure();
  bench.config = std::move(*config);
  return bench;
}

Result<std::unique_ptr<output::OutputFile>> check_trace(const Options& options,
                                                        const BenchSetup& bench) {
  if (!options.trace_file) return std::unique_ptr<output::OutputFile>();
  return output::OutputFile::open(*options.trace_file, "the trace file",
                                  output::protected_files(bench.files_read));
}

ExitSignals::ExitSignals() {
  sigset_t taken;
  sigemptyset(&taken);
  for (int signal : exit_signals()) {
    // A signal ignored when we start stays ignored (nohup, a background job's Ctrl-C).
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    // No SA_RESTART: a wait ends so the run can end.
    handlers_.push_back(std::make_unique<station::ScopedSignalHandler>(signal, &on_exit_signal));
    sigaddset(&taken, signal);
  }
  // One blocked when we start (a mask left by whatever started us) would never reach its
  // handler, and kill or Ctrl-C would not end the run.
  mask_found_ = sigprocmask(SIG_UNBLOCK, &taken, &found_mask_) == 0;
}

ExitSignals::~ExitSignals() {
  if (mask_found_) sigprocmask(SIG_SETMASK, &found_mask_, nullptr);
}

void ExitSignals::end_by_signal(int status) {
  // The status follows the shell's rule of 128 plus the signal: 143 gives 15, SIGTERM. An ordinary
  // status of 0 gives -128, which matches no signal in the list, so the call returns and the
  // process can exit normally.
  const int signal = status - 128;
  for (int each : exit_signals()) {
    if (each != signal) continue;
    // Death by a signal skips the flush that a normal exit does, so buffered output has to go out
    // now.
    std::fflush(nullptr);
    // With another handler still in place, raise() would run that and return instead of ending the
    // process.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // A blocked signal would merely stay pending after raise(), and the process would live on.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
  }
}

Result<std::unique_ptr<station::TraceFile>> start_trace(output::OutputFile* target,
                                                        const Options& options,
                                                        const std::string& provenance,
                                                        bool times_follow_wall) {
  if (!target) return std::unique_ptr<station::TraceFile>();
  auto file = target->begin();
  if (!file) return file.failure();
  auto trace = std::make_unique<station::TraceFile>(*file, provenance, 1000, times_follow_wall);
  if (!trace->flush()) {
    return Failure{"cannot write the trace file " + *options.trace_file + ": " +
                   std::strerror(trace->error())};
  }
  return trace;
}

Result<std::unique_ptr<record::RunKeeper>> open_run_keeper(
    const Program& program, const Options& options, station::Pace pace, const BenchSetup& bench,
    const output::OutputFile* trace, const record::Provenance& provenance,
    std::shared_ptr<results::WriterProcess> writer) {
  if (!program.profile) return std::unique_ptr<record::RunKeeper>();
  // The settings are read as the user, once the privileges are gone.
  auto found = results::find_recording(options.results);
  if (!found) return found.failure();
  // A writer with no run to write ends once this one goes.
  const bool recorded = found->has_value();
  record::KeepOptions keep{
      .asked = options.keep,
      .pace = pace,
      .trace_file = options.trace_file,
      .results = std::move(*found),
      .results_writer = recorded ? std::move(writer) : nullptr,
  };
  if (!keep.keeps_anything()) return std::unique_ptr<record::RunKeeper>();
  auto guarded = output::protected_files(bench.files_read);
  if (trace) {
    for (auto& file : trace->identities()) guarded.push_back(std::move(file));
  }
  return record::RunKeeper::open(keep, *program.profile, provenance, std::move(guarded));
}

std::unique_ptr<station::KeySource> choose_keys(station::Terminal* terminal,
                                                bool keys_from_terminal) {
  // Both conditions are needed: keys may be due from a terminal that was never opened, and a
  // terminal may be open for the screen while standard input is a pipe.
  if (keys_from_terminal && terminal) return terminal->key_source();
  return std::make_unique<station::ByteStreamKeySource>(STDIN_FILENO);
}

}  // namespace runner
