#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "station/platform.h"
#include "station/screen.h"
#include "station/tests/station_fixture.h"

namespace {

using station::Screen;

TEST(Screen, StartsBlankWithTheCursorTopLeft) {
  Screen screen;
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 1);
  for (int row = 1; row <= Screen::kRows; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
}

struct CursorCase {
  const char* name;
  std::function<void(Screen&)> act;
  int column;
  int row;
};

class ScreenCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ScreenCursor, EndsWhereTheConsoleRulesSay) {
  Screen screen;
  screen.move_cursor(10, 5);
  GetParam().act(screen);
  EXPECT_EQ(screen.cursor_column(), GetParam().column);
  EXPECT_EQ(screen.cursor_row(), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScreenCursor,
    ::testing::Values(
        CursorCase{"GotoxyColumnZeroIgnored", [](Screen& s) { s.move_cursor(0, 3); }, 10, 5},
        CursorCase{"GotoxyColumn81Ignored", [](Screen& s) { s.move_cursor(81, 3); }, 10, 5},
        CursorCase{"GotoxyRowZeroIgnored", [](Screen& s) { s.move_cursor(3, 0); }, 10, 5},
        CursorCase{"GotoxyRow26Ignored", [](Screen& s) { s.move_cursor(3, 26); }, 10, 5},
        CursorCase{"GotoxyCornerTaken", [](Screen& s) { s.move_cursor(80, 25); }, 80, 25},
        CursorCase{"TextLeavesCursorAfterIt", [](Screen& s) { s.write("abc"); }, 13, 5},
        CursorCase{"LineFeedGoesToColumnOneNextRow", [](Screen& s) { s.write("ab\n"); }, 1, 6},
        CursorCase{"CarriageReturnStaysOnRow", [](Screen& s) { s.write("ab\r"); }, 1, 5},
        CursorCase{"CrLfSameAsLf", [](Screen& s) { s.write("ab\r\n"); }, 1, 6},
        CursorCase{"PutchMovesOneRight", [](Screen& s) { s.put_char('1'); }, 11, 5},
        CursorCase{"ClreolLeavesCursor", [](Screen& s) { s.clear_to_end_of_line(); }, 10, 5},
        CursorCase{"ClearGoesHome", [](Screen& s) { s.clear(); }, 1, 1},
        CursorCase{"TextToRightEdgeWrapsToNextRow",
                   [](Screen& s) {
                     s.move_cursor(79, 5);
                     s.write("xy");
                   },
                   1, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, LineEndOnBottomRowScrollsOneRow) {
  Screen screen;
  for (int row = 1; row <= 25; ++row) {
    screen.move_cursor(1, row);
    screen.write("row " + std::to_string(row));
  }
  screen.write("\n");
  EXPECT_EQ(screen.row_trimmed(1), "row 2");
  EXPECT_EQ(screen.row_trimmed(24), "row 25");
  EXPECT_EQ(screen.row_trimmed(25), "");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(Screen, CarriageReturnOnBottomRowDoesNotScroll) {
  Screen screen;
  screen.move_cursor(1, 1);
  screen.write("top");
  screen.move_cursor(5, 25);
  screen.write("x\r");
  EXPECT_EQ(screen.row_trimmed(1), "top");
}

TEST(Screen, ClreolBlanksFromCursorToEdgeOnly) {
  Screen screen;
  screen.move_cursor(1, 3);
  screen.write(std::string(80, 'x'));
  screen.move_cursor(1, 4);
  screen.write("below");
  screen.move_cursor(5, 3);
  screen.clear_to_end_of_line();
  EXPECT_EQ(screen.row_trimmed(3), "xxxx");
  EXPECT_EQ(screen.row_trimmed(4), "below");
}

TEST(Screen, OverwritingKeepsTheRestOfTheRow) {
  Screen screen;
  screen.write("calculated change doesn't match");
  screen.move_cursor(1, 1);
  screen.write("portA:00");
  EXPECT_EQ(screen.row_trimmed(1), "portA:00ed change doesn't match");
}

TEST(Screen, GenerationMarksOnlyTheRowsThatChanged) {
  Screen screen;
  const auto row2 = screen.row_generation(2);
  const auto row3 = screen.row_generation(3);
  screen.move_cursor(1, 3);
  screen.write("x");
  EXPECT_EQ(screen.row_generation(2), row2);
  EXPECT_GT(screen.row_generation(3), row3);
}

// printf and putch share the cursor in call order.
TEST(Console, PrintfAndPutchShareOneCursor) {
  station_test::StationFixture f;
  station::gotoxy(2, 10);
  station::putch('1');
  station::printf("  ");
  station::putch('0');
  station::puts("");
  station::printf("next");
  EXPECT_EQ(f.pc.screen().row_trimmed(10), " 1  0");
  EXPECT_EQ(f.pc.screen().row_trimmed(11), "next");
}

TEST(Console, PutsOfEmptyTextWritesOnlyTheLineEnd) {
  station_test::StationFixture f;
  station::gotoxy(7, 15);
  station::puts("");
  EXPECT_EQ(f.pc.screen().cursor_column(), 1);
  EXPECT_EQ(f.pc.screen().cursor_row(), 16);
  EXPECT_EQ(f.pc.screen().row_trimmed(15), "");
}

TEST(Console, TextGoesToStandardOutputWhenItIsNotTheConsole) {
  station::StationConfig config;
  config.text_to_stdout = true;
  station_test::StationFixture f({}, config);
  ::testing::internal::CaptureStdout();
  station::gotoxy(3, 4);
  station::printf("value=%02x\n", 0x1f);
  station::puts("line");
  station::putch('1');
  station::clreol();
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "value=1f\nline\n");
  // The direct screen operations still act on the screen.
  EXPECT_EQ(f.pc.screen().row_trimmed(4), "  1");
  EXPECT_EQ(f.pc.screen().cursor_column(), 4);
}

}  // namespace
