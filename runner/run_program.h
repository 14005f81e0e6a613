// SPDX-License-Identifier: GPL-2.0-or-later
// Builds the station from the command line, runs a program on it, and puts everything back.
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
  // The boards it was written for; a bench of another is run with a warning.
  std::vector<sim::BoardKind> boards = {};
  // How the program's run divides into tests, for what the run keeps (--report, --vcd, --status).
  const record::RecordProfile* profile = nullptr;
};

// The process's exit status: 0 after a normal end, 2 for a usage or set-up error, 3 when the
// keyboard closed, 128 + signal when a signal ended the run; with --status, 1 after a normal end
// in which a test failed.
int run_program(int argc, char** argv, const Program& program);

}  // namespace runner
