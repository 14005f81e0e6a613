// SPDX-License-Identifier: GPL-2.0-or-later
// What the runner knows of a program: its name, its main procedure, its healthy bench, its boards
// and the profile of its tests.
#pragma once

#include <vector>

#include "record/run_recorder.h"
#include "sim/bench.h"

namespace runner {

struct Program {
  const char* name;
  const char* description;  // one line, for --help
  void (*main)();
  sim::BenchConfig (*healthy_bench)();
  // The program hooks the board's interrupt (so on the real board it wants --uio).
  bool takes_board_interrupt = true;
  // The boards it was written for besides its profile's own (relaytest16 drives a Tervo-8 too);
  // a bench of another is run with a warning.
  std::vector<sim::BoardKind> other_boards = {};
  // How the program's run divides into tests, for what the run keeps (--report, --vcd, --status).
  const record::RecordProfile* profile = nullptr;
};

}  // namespace runner
