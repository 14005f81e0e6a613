// SPDX-License-Identifier: GPL-2.0-or-later
// A bench whose board the program was not written for (a Quarn-16 bench given to relaytest16):
// the run goes on, since what a program does to the wrong board is worth seeing too, but the
// operator is told so before the screen opens and for the whole run in the bench panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runner/program.h"
#include "sim/bench.h"

namespace runner {

struct OtherBoard {
  std::string message;             // one line for standard error, after "PROGRAM: "
  std::vector<std::string> panel;  // the bench panel's notice
};

// The boards the program tests: its profile's own, then those it was also written for.
std::vector<sim::BoardKind> tested_boards(const Program& program);

// Empty when the bench's board is one of those the program tests.
std::optional<OtherBoard> other_board(const std::string& program,
                                      const std::vector<sim::BoardKind>& tests,
                                      sim::BoardKind bench_board);

}  // namespace runner
