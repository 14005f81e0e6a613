// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/other_board.h"

#include <algorithm>

namespace runner {

// Without a profile, or when its board name maps to BoardKind::none, the list holds just
// other_boards and may be empty. other_board then gives no warning, since there is nothing to
// compare the bench with.
std::vector<sim::BoardKind> tested_boards(const Program& program) {
  std::vector<sim::BoardKind> boards;
  if (program.profile) {
    const sim::BoardKind own = sim::board_named(program.profile->board_name);
    if (own != sim::BoardKind::none) boards.push_back(own);
  }
  boards.insert(boards.end(), program.other_boards.begin(), program.other_boards.end());
  return boards;
}

std::optional<OtherBoard> other_board(const std::string& program,
                                      const std::vector<sim::BoardKind>& tests,
                                      sim::BoardKind bench_board) {
  // An empty slot is no wrong board: the run's end says that no board answered.
  if (bench_board == sim::BoardKind::none || tests.empty() ||
      std::find(tests.begin(), tests.end(), bench_board) != tests.end()) {
    return std::nullopt;
  }
  std::string boards;
  // The separator goes before each name but the first, so two boards read "A, B" and a single one
  // stands alone.
  for (std::size_t i = 0; i < tests.size(); ++i) {
    if (i > 0) boards += ", ";
    boards += sim::board_name(tests[i]);
  }
  const std::string board(sim::board_name(bench_board));
  // The message leaves out the "PROGRAM: " prefix, which set_up_run prints in front of it.
  return OtherBoard{"the bench has a " + board + " board, which " + program +
                        " does not test (it tests " + boards + "); running on it anyway",
                    {"! not a " + program + " board:", "  it tests " + boards}};
}

}  // namespace runner
