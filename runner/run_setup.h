// SPDX-License-Identifier: GPL-2.0-or-later
// A run's set-up, one path for the real board, a simulated bench and a replay: step by step in
// privilege order, each step asking only the bench source chosen once from the command line. When
// a step fails, what the steps before it opened goes again, in the reverse order, before the
// caller prints the step's line: the terminal is given back first, so the line stays on the
// operator's screen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "output/output_file.h"
#include "record/provenance.h"
#include "record/run_keeper.h"
#include "replay/recording_reader.h"
#include "runner/bench_source.h"
#include "runner/command_line.h"
#include "runner/other_board.h"
#include "runner/program.h"
#include "runner/setup_steps.h"
#include "station/hardware/board_ports.h"
#include "station/hardware/uio_interrupt.h"
#include "station/result.h"
#include "station/terminal.h"
#include "station/trace_file.h"

namespace runner {

// In the order the steps open them; each goes in the reverse order, the terminal before the
// files it was drawn beside and the privileges' ports last.
struct RunSetup {
  BenchChoice bench_source;
  // As the run takes them: a replay's --status, DUT and poll bounds are its recording's.
  Options options;
  std::unique_ptr<station::hardware::BoardPorts> board_ports;  // the real board's, else nullptr
  std::unique_ptr<replay::RecordingReader> recording;          // a replay's, else nullptr
  std::unique_ptr<station::hardware::UioInterrupt> board_interrupt;  // nullptr without --uio
  BenchSetup bench;
  std::optional<OtherBoard> wrong_board;             // a bench of a board the program does not test
  std::unique_ptr<output::OutputFile> trace_target;  // nullptr without --trace
  record::Provenance provenance;                     // what the run's files name
  std::unique_ptr<record::RunKeeper> keeper;         // nullptr when nothing is kept
  // printf/puts text goes to standard output, not the screen: standard output is no terminal, or
  // the replayed run's was not.
  bool text_to_stdout = false;
  std::unique_ptr<ExitSignals> signals;  // from here on a signal ends the run
  bool keys_from_terminal = false;
  std::unique_ptr<station::Terminal> terminal;  // nullptr where there is none
  std::unique_ptr<station::TraceFile> trace;    // nullptr without --trace
};

// `executable` is the program's own file (named in the board ports' remedy), `bench_folder` the
// shipped benches'. Ends with the files started, so nothing is written for a run that fails to
// start.
Result<RunSetup> set_up_run(const Program& program, const Options& options,
                            BenchChoice bench_source, const std::string& executable,
                            const std::string& bench_folder);

}  // namespace runner
