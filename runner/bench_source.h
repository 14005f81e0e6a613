// SPDX-License-Identifier: GPL-2.0-or-later
// What answers the program's port accesses, and at what pace bench time runs: decided once from
// the command line, so that no step of the set-up works it out again from the options.
#pragma once

#include "runner/command_line.h"
#include "station/pacer.h"

namespace runner {

enum class BenchSource {
  board,      // the real board behind the I/O ports (no --sim, no --replay)
  simulated,  // --sim: a simulated bench
  replay,     // --replay: a recorded run's answers, with no bench and no board
};

struct BenchChoice {
  BenchSource source = BenchSource::board;
  // The real board's accesses take the time they take; a simulated bench and a replay keep their
  // own time, flat out with --fast. A replay also goes flat out when its recorded run did.
  station::Pace pace = station::Pace::wall;
};

BenchChoice choose_bench_source(const Options& options);

}  // namespace runner
