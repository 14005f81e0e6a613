// SPDX-License-Identifier: GPL-2.0-or-later
// The 80x25 text screen as the programs see it: cells, one cursor, scrolling.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace station {

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  Screen();

  void clear();
  // 1-based; a position outside the screen leaves the cursor where it was.
  void move_cursor(int column, int row);
  // Blanks from the cursor to the right edge; the cursor stays.
  void clear_to_end_of_line();
  // Writes text at the cursor: "\n" goes to column 1 of the next row, "\r" to column 1 of this
  // row, and a line end on the bottom row scrolls the screen up one row.
  void write(std::string_view text);
  void put_char(char c);

  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }

  // Row `row` (1-based) as 80 characters.
  std::string row_text(int row) const;
  // Row without its trailing blanks.
  std::string row_trimmed(int row) const;
  char cell(int column, int row) const { return cells_[row - 1][column - 1]; }

  // Bumped whenever a row changes, so a display can redraw only what changed.
  std::uint64_t row_generation(int row) const { return row_generation_[row - 1]; }
  std::uint64_t generation() const { return generation_; }

 private:
  void line_feed();
  void touch(int row);
  void touch_all();

  std::array<std::array<char, kColumns>, kRows> cells_;
  std::array<std::uint64_t, kRows> row_generation_{};
  std::uint64_t generation_ = 0;
  int column_ = 1;
  int row_ = 1;
};

}  // namespace station
