// SPDX-License-Identifier: GPL-2.0-or-later
// The boards a simulated bench can hold, and their names: stated here alone, for the bench files'
// schemas, the panels and the runner's check of a program's board.
#pragma once

#include <string_view>

namespace sim {

// `none`: the slot is empty.
enum class BoardKind { tervo16, tervo8, quarn16, none };

// As the bench files and the boards' labels write it: "Tervo-16"; "none" for an empty slot.
constexpr std::string_view board_name(BoardKind board) {
  switch (board) {
    case BoardKind::tervo16:
      return "Tervo-16";
    case BoardKind::tervo8:
      return "Tervo-8";
    case BoardKind::quarn16:
      return "Quarn-16";
    case BoardKind::none:
      return "none";
  }
  return "?";
}

// The board of that name, or none when no board is so named.
constexpr BoardKind board_named(std::string_view name) {
  for (const BoardKind board : {BoardKind::tervo16, BoardKind::tervo8, BoardKind::quarn16})
    if (board_name(board) == name) return board;
  return BoardKind::none;
}

}  // namespace sim
