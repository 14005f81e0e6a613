// SPDX-License-Identifier: GPL-2.0-or-later
// The programs whose runs the database files, each with the board it tests, read from the
// programs' own identity.h: the board a run is filed under, and the names --program and --board
// offer.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace results {

struct ProgramBoard {
  std::string_view program;
  std::string_view board;  // as the board's label writes it: "Tervo-16"
};

// In the order the programs are listed to a user.
std::span<const ProgramBoard> program_boards();

// The board a program tests, as the database groups its runs and channels; a program it does not
// know is its own group.
std::string board_of(const std::string& program);

}  // namespace results
