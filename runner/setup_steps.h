// SPDX-License-Identifier: GPL-2.0-or-later
// The steps that build a run, in the order of the privileges they need: the board's ports (with
// the binary's privileges), giving those up, the board's interrupt source, the bench, the trace,
// the terminal, the keys. Each step's result puts back what it did when it goes.
#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/output_file.h"
#include "record/provenance.h"
#include "record/run_keeper.h"
#include "results/writer_process.h"
#include "runner/bench_source.h"
#include "runner/command_line.h"
#include "runner/program.h"
#include "sim/bench.h"
#include "station/hardware/board_ports.h"
#include "station/hardware/uio_interrupt.h"
#include "station/keyboard.h"
#include "station/ports.h"
#include "station/result.h"
#include "station/scoped_signal.h"
#include "station/terminal.h"
#include "station/trace_file.h"

namespace runner {

using station::Done;
using station::Failure;
using station::Result;

// A standard descriptor left closed by whoever started us would be handed to the next file opened
// (the board's ports, the trace), and text meant for the screen would land there.
bool fill_closed_standard_descriptors();

// On the real board and in a replay, the process that writes the run into the results database:
// started before the ports are opened and before the recording is read, so it holds neither, and
// given up when the run records nothing. The run itself is confined to calls that reach no server
// and make no folder. nullptr on a simulated bench (not confined) and for a program that keeps no
// record.
std::shared_ptr<results::WriterProcess> start_results_writer(
    const Program& program, BenchSource source, const std::optional<std::string>& results);

// The start of every run on the real board, in privilege order: the ports opened with the
// binary's privileges, which then go for good, and a kept /dev/port descriptor narrowed to the
// board's ports. Call it in the main thread before any other starts.
Result<std::unique_ptr<station::hardware::BoardPorts>> take_board_ports(
    const std::string& executable);

// Every privilege of the binary goes before anything the user names is opened: on the real board
// once its ports are taken (take_board_ports), on a simulated bench at once, and in a replay at
// once with the run confined as one on the board is, before a byte of the recording is read. The
// board's ports on the real board, else nullptr.
Result<std::unique_ptr<station::hardware::BoardPorts>> give_up_privileges(
    BenchSource source, const std::string& executable);

// The board's interrupt through UIO (--uio); nullptr without one, with a warning on the real board
// when the program needs it.
Result<std::unique_ptr<station::hardware::UioInterrupt>> open_board_interrupt(
    const Program& program, BenchSource source, const std::optional<std::string>& uio_device);

// The bench, read before anything touches the screen, so a bad file is one line on stderr; a
// replay's is the program's healthy one, never run, beside the recording it reads.
struct BenchSetup {
  sim::BenchConfig config;
  std::vector<std::pair<std::string, std::string>> files_read;  // what, path
};
Result<BenchSetup> read_bench(const Program& program, const Options& options, BenchSource source,
                              const std::string& bench_folder);

// The trace file, checked now and written as a temporary beside it from the start of the run,
// which takes its name at the run's end; nullptr without --trace.
Result<std::unique_ptr<output::OutputFile>> check_trace(const Options& options,
                                                        const BenchSetup& bench);

// Every signal that would end the process on its own ends the run instead, so that the interrupt
// line and the terminal are put back first, also one that was blocked when the run started. The
// handlers and the signal mask found are put back on the way out.
class ExitSignals {
 public:
  ExitSignals();
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

  // A run ended by a signal ends the process by that signal, once everything is put back, so that
  // the shell (and a script's loop) sees what happened.
  static void end_by_signal(int status);

 private:
  std::vector<std::unique_ptr<station::ScopedSignalHandler>> handlers_;
  sigset_t found_mask_{};
  bool mask_found_ = false;
};

// The trace starts: its header is written, so a device that takes nothing (/dev/full) is refused
// before the run, not found out after; nullptr without a trace.
// With `times_follow_wall` its repeats collapse whatever time passed between them.
Result<std::unique_ptr<station::TraceFile>> start_trace(output::OutputFile* target,
                                                        const Options& options,
                                                        const std::string& provenance,
                                                        bool times_follow_wall);

// What the run keeps besides its screens (--report, --vcd, --status, cospoll's bounds, the results
// database of --results or the station's settings, written by `writer` where there is one), its
// files checked as the trace is and never over the bench or the trace; nullptr when nothing is
// asked. `pace` is the report's clock.
Result<std::unique_ptr<record::RunKeeper>> open_run_keeper(
    const Program& program, const Options& options, station::Pace pace, const BenchSetup& bench,
    const output::OutputFile* trace, const record::Provenance& provenance,
    std::shared_ptr<results::WriterProcess> writer = nullptr);

// Keys come from the terminal when standard input is one, else standard input's bytes are the keys.
std::unique_ptr<station::KeySource> choose_keys(station::Terminal* terminal,
                                                bool keys_from_terminal);

}  // namespace runner
