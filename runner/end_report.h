// SPDX-License-Identifier: GPL-2.0-or-later
// The end of a run as the operator sees it: the terminal back with the last screen below the
// prompt, the program's message, what the board's devices counted (no board answering among it),
// the trace closed.
#pragma once

#include <string>

#include "runner/run_setup.h"
#include "station/exit.h"
#include "station/read_tally.h"
#include "station/station.h"

namespace runner {

// A run that has ended: what it was set up with (its terminal, board, trace and keeper) and the
// station it ran on.
struct EndedRun {
  const char* program;
  station::Station& pc;
  RunSetup& setup;
  // The run's reads of the board's ports, on the real board, the simulated bench or the recording.
  station::ReadTally board_reads;
};

// Reports how the run ended; returns the status the process ends with.
int report_end(const EndedRun& run, const station::RunEnd& end);

}  // namespace runner
