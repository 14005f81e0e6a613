// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/screen.h"

#include <algorithm>
#include <cstring>

namespace station {
namespace {

// A blank row to compare against: one memcmp tells whether a stretch of a row is blank.
constexpr auto kBlankRow = [] {
  std::array<char, Screen::kColumns> row{};
  row.fill(' ');
  return row;
}();

}  // namespace

Screen::Screen() {
  for (auto& row : cells_) row.fill(' ');
}

void Screen::clear() {
  for (auto& row : cells_) row.fill(' ');
  column_ = 1;
  row_ = 1;
  touch_all();
}

void Screen::move_cursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  column_ = column;
  row_ = row;
}

void Screen::clear_to_end_of_line() {
  auto& cells = cells_[row_ - 1];
  const auto from = static_cast<std::size_t>(column_ - 1);
  const std::size_t count = cells.size() - from;
  if (std::memcmp(cells.data() + from, kBlankRow.data(), count) == 0) return;
  std::memset(cells.data() + from, ' ', count);
  touch(row_);
}

void Screen::write(std::string_view text) {
  // Copies each run of characters that stays on one row at once; a row whose text comes out the
  // same keeps its generation, so a display has nothing to redraw for it.
  while (!text.empty()) {
    const char first = text.front();
    if (first == '\n' || first == '\r') {
      put_char(first);
      text.remove_prefix(1);
      continue;
    }
    const std::size_t room = static_cast<std::size_t>(kColumns - column_ + 1);
    const std::size_t limit = std::min(room, text.size());
    // The run ends at the first line end within the row's room: two memchr, where find_first_of
    // searched the set of line ends once for every character.
    std::size_t run = limit;
    if (const void* lf = std::memchr(text.data(), '\n', run))
      run = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    if (const void* cr = std::memchr(text.data(), '\r', run))
      run = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    auto& cells = cells_[row_ - 1];
    const auto at = cells.begin() + (column_ - 1);
    if (!std::equal(text.begin(), text.begin() + run, at)) {
      std::copy_n(text.begin(), run, at);
      touch(row_);
    }
    text.remove_prefix(run);
    column_ += static_cast<int>(run);
    if (column_ > kColumns) {
      column_ = 1;
      line_feed();
    }
  }
}

void Screen::put_char(char c) {
  if (c == '\n') {
    column_ = 1;
    line_feed();
    return;
  }
  if (c == '\r') {
    column_ = 1;
    return;
  }
  char& cell = cells_[row_ - 1][column_ - 1];
  if (cell != c) {
    cell = c;
    touch(row_);
  }
  // Text reaching the right edge goes on at the start of the next row, as on the PC console.
  if (++column_ > kColumns) {
    column_ = 1;
    line_feed();
  }
}

void Screen::line_feed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(' ');
  touch_all();
}

std::string Screen::row_text(int row) const {
  const auto& cells = cells_[row - 1];
  return std::string(cells.begin(), cells.end());
}

std::string Screen::row_trimmed(int row) const {
  std::string text = row_text(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Screen::touch(int row) {
  row_generation_[row - 1] = ++generation_;
}

void Screen::touch_all() {
  ++generation_;
  row_generation_.fill(generation_);
}

}  // namespace station
