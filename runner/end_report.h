// SPDX-License-Identifier: GPL-2.0-or-later
// The end of a run as the operator sees it: the terminal back with the last screen below the
// prompt, the program's message, what the board's devices counted (no board answering among it),
// the trace closed.
#pragma once

#include <string>

#include "output/output_file.h"
#include "record/run_keeper.h"
#include "station/exit.h"
#include "station/hardware/board_ports.h"
#include "station/hardware/uio_interrupt.h"
#include "station/ports.h"
#include "station/read_tally.h"
#include "station/station.h"
#include "station/terminal.h"
#include "station/trace_file.h"

namespace runner {

struct RunPieces {
  const char* program;
  station::Station& pc;
  station::Terminal* terminal;
  bool keys_from_terminal;
  const station::hardware::UioInterrupt* board_interrupt;
  const station::hardware::BoardPorts* board_ports;
  // --status: the verdict is the status, and standard error says how the board was reached.
  bool status_asked;
  // The run's reads of the board's ports, on the real board or the simulated bench.
  station::ReadTally board_reads;
  station::TraceFile* trace;
  output::OutputFile* trace_file;  // takes the trace's name once it is complete
  const std::string* trace_path;
  record::RunKeeper* keeper;  // the report and the rest; nullptr when nothing is kept
};

// Reports how the run ended; returns the status the process ends with.
int report_end(const RunPieces& run, const station::RunEnd& end);

}  // namespace runner
