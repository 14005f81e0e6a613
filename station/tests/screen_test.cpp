// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "station/platform.h"
#include "station/screen.h"
#include "station/tests/station_fixture.h"

namespace {

using station::Screen;

// Checks the 80 by 25 text screen, first on its own and then through the console functions that
// write to a station's screen. Columns and rows count from 1, and text wraps at the right edge and
// scrolls at the bottom. Each row also has a generation number that grows only when the row's text
// changes, which lets a display find the rows to redraw. The Console tests need a StationFixture,
// since functions such as gotoxy and printf take no screen as an argument.
TEST(Screen, StartsBlankWithTheCursorTopLeft) {
  Screen screen;
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 1);
  for (int row = 1; row <= Screen::kRows; ++row)
    EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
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
  // Starts away from the edges and from the top left corner, so an ignored move, which leaves 10,
  // 5, cannot be mistaken for one that was clamped or sent home.
  screen.move_cursor(10, 5);
  GetParam().act(screen);
  EXPECT_EQ(screen.cursor_column(), GetParam().column);
  EXPECT_EQ(screen.cursor_row(), GetParam().row);
}

// The generator at the end turns each case's name into the test's name, so the names must be
// unique and use only letters, digits and underscores.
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
                     // x lands in column 79 and y in column 80. The cursor wraps as soon as the
                     // last column is filled and does not wait for a next character.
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
  // The cursor is still on row 25 after its label, so the line end moves every row up by one: "row
  // 1" is lost and row 25 is blank.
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
  // Exactly fills row 3. Clearing from column 5 includes the cursor's own cell, so four x's
  // remain, and row 4 shows that the clearing stops at the edge.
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
  // Eight characters replace "calculat" and leave the rest of the row, from "ed" on, as it was.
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

// Text written in one piece ends exactly as the same text written a character at a time.
TEST(Screen, TextInOnePieceMatchesCharacterByCharacter) {
  // The starts and texts are chosen to wrap, scroll, or do both at once. From column 75, "abcdef"
  // fills the row and "ghij" wraps; at 80, 25 the first character alone makes the screen scroll;
  // 170 characters fill two rows and ten columns of a third.
  const struct {
    int column, row;
    std::string text;
  } cases[] = {
      {75, 5, "abcdefghij\nZ"},
      {1, 1, std::string(170, 'q')},
      {80, 25, "ab\r\ncd"},
      {40, 24, "x\n\ny\rz" + std::string(90, 'w') + "\n"},
      {10, 10, ""},
      {1, 25, "tail\r\n\r\nmore"},
  };
  for (const auto& c : cases) {
    Screen whole, single;
    for (Screen* screen : {&whole, &single}) {
      // Labels every row, so that a scroll too many or too few shows up as labels on the wrong
      // rows.
      for (int row = 1; row <= Screen::kRows; ++row) {
        screen->move_cursor(1, row);
        screen->write("row " + std::to_string(row));
      }
      screen->move_cursor(c.column, c.row);
    }
    whole.write(c.text);
    for (char ch : c.text) single.put_char(ch);
    for (int row = 1; row <= Screen::kRows; ++row)
      EXPECT_EQ(whole.row_text(row), single.row_text(row)) << c.text << " row " << row;
    EXPECT_EQ(whole.cursor_column(), single.cursor_column()) << c.text;
    EXPECT_EQ(whole.cursor_row(), single.cursor_row()) << c.text;
  }
}

// A poll loop rewrites the same rows every pass: only a real change is one for the display.
TEST(Screen, RowKeepsItsGenerationWhenItsTextComesOutTheSame) {
  Screen screen;
  screen.move_cursor(1, 3);
  screen.write("portA:00 COSA:00");
  // The cases rewrite a row that already holds this text, from its first column unless they move
  // the cursor themselves.
  const struct {
    const char* name;
    std::function<void(Screen&)> act;
    bool changes;
  } cases[] = {
      {"same text", [](Screen& s) { s.write("portA:00 COSA:00"); }, false},
      {"same prefix", [](Screen& s) { s.write("portA"); }, false},
      {"same character", [](Screen& s) { s.put_char('p'); }, false},
      {"clreol of blanks",
       [](Screen& s) {
         // The text is 16 characters long, so column 17 is the first blank cell and clearing from
         // there changes nothing.
         s.move_cursor(17, 3);
         s.clear_to_end_of_line();
       },
       false},
      {"one digit differs", [](Screen& s) { s.write("portA:01 COSA:00"); }, true},
      {"other character", [](Screen& s) { s.put_char('P'); }, true},
      {"clreol of text", [](Screen& s) { s.clear_to_end_of_line(); }, true},
  };
  for (const auto& c : cases) {
    // Puts the text back, since the case before may have changed it. The generation is read after
    // this, so the repair does not count as the case's own change.
    screen.move_cursor(1, 3);
    screen.write("portA:00 COSA:00");
    const auto before = screen.row_generation(3);
    screen.move_cursor(1, 3);
    c.act(screen);
    if (c.changes) {
      EXPECT_GT(screen.row_generation(3), before) << c.name;
    } else {
      EXPECT_EQ(screen.row_generation(3), before) << c.name;
    }
  }
}

TEST(Console, TextLongerThanTheFormatBufferIsWrittenWhole) {
  station_test::StationFixture f;
  // 300 is 3 * 80 + 60: the puts text fills rows 2 to 4 and 60 columns of row 5, and its line end
  // takes the printf text to row 6, where it does the same down to row 9.
  const std::string long_text(300, 'k');
  station::gotoxy(1, 2);
  station::puts(long_text.c_str());
  station::printf("%s|%d", long_text.c_str(), 42);
  EXPECT_EQ(f.pc.screen().row_text(2), std::string(80, 'k'));
  EXPECT_EQ(f.pc.screen().row_trimmed(5), std::string(60, 'k'));
  EXPECT_EQ(f.pc.screen().row_text(6), std::string(80, 'k'));
  EXPECT_EQ(f.pc.screen().row_trimmed(9), std::string(60, 'k') + "|42");
}

// printf and putch share the cursor in call order.
TEST(Console, PrintfAndPutchShareOneCursor) {
  station_test::StationFixture f;
  // The 1 goes to column 2, the two blanks to columns 3 and 4 and the 0 to column 5; the empty
  // puts then moves on to row 11.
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
  // Sends the text of printf and puts to standard output, while gotoxy, putch and clreol go on
  // acting on the screen.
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
  // printf and puts have not moved the screen's cursor, so putch wrote at column 3, where gotoxy
  // left it, and moved on to column 4.
  EXPECT_EQ(f.pc.screen().cursor_column(), 4);
}

}  // namespace
