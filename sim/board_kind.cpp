// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/board_kind.h"

namespace sim {

std::string_view board_name(BoardKind board) {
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
  // Reached only by a value outside the four enumerators.
  return "?";
}

BoardKind board_named(std::string_view name) {
  // Matching through board_name keeps both directions in step; "none" is not tried, as it falls
  // through to the same result as an unknown name.
  for (const BoardKind board : {BoardKind::tervo16, BoardKind::tervo8, BoardKind::quarn16})
    if (board_name(board) == name) return board;
  return BoardKind::none;
}

}  // namespace sim
