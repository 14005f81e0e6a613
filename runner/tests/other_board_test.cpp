// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/other_board.h"

#include <gtest/gtest.h>

namespace {

using sim::BoardKind;

// Checks when a bench's board is reported as one the program does not test, and how the report
// reads. A mismatch yields a full message and short panel lines listing the program's boards in
// the order given; otherwise the result is empty.
TEST(OtherBoard, ABenchOfAnotherBoardIsNamedInOneLineAndInThePanel) {
  const auto other = runner::other_board("relaytest16", {BoardKind::tervo16, BoardKind::tervo8},
                                         BoardKind::quarn16);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->message,
            "the bench has a Quarn-16 board, which relaytest16 does not test (it tests Tervo-16, "
            "Tervo-8); running on it anyway");
  EXPECT_EQ(other->panel, (std::vector<std::string>{"! not a relaytest16 board:",
                                                    "  it tests Tervo-16, Tervo-8"}));
  // The longer of the two lines here has 28 characters, which leaves 3 to spare.
  for (const auto& line : other->panel) EXPECT_LE(line.size(), 31u) << "the narrowest panel";

  const auto tervo16 = runner::other_board("relaytest8", {BoardKind::tervo8}, BoardKind::tervo16);
  ASSERT_TRUE(tervo16.has_value());
  EXPECT_EQ(tervo16->panel[1], "  it tests Tervo-8");
}

// A match anywhere in the list is enough: Tervo-8 is the second board named for relaytest16. The
// last two cases have no match at all and still report nothing.
TEST(OtherBoard, ABenchOfAnyOfTheProgramsBoardsIsNoNews) {
  EXPECT_FALSE(runner::other_board("relaytest16", {BoardKind::tervo16, BoardKind::tervo8},
                                   BoardKind::tervo8));
  EXPECT_FALSE(runner::other_board("cospoll", {BoardKind::quarn16}, BoardKind::quarn16));
  EXPECT_FALSE(runner::other_board("probe", {}, BoardKind::quarn16)) << "no boards named";
  EXPECT_FALSE(runner::other_board("cospoll", {BoardKind::quarn16}, BoardKind::none))
      << "an empty slot is no other board: the run's end says no board answered";
}

}  // namespace
