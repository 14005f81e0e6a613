// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/table.h"

#include <algorithm>

#include "station/escaped_text.h"

namespace results_command {
namespace {

// Columns a cell takes: one per character (the escaped text is printable UTF-8).
std::size_t width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A column after the first (the row's key: a run's id, the yield's group) is made no wider than
// half a terminal's line: a longer cell is shown whole and pushes on only the rest of its own
// row, so one very long name leaves the other rows as narrow as their own cells.
constexpr std::size_t kWidestColumn = 40;

}  // namespace

Table::Table(std::vector<std::string> headings) {
  for (auto& heading : headings) {
    const bool right = !heading.empty() && heading[0] == '>';
    right_.push_back(right);
    headings_.push_back(right ? heading.substr(1) : heading);
  }
}

void Table::add(std::vector<std::string> cells) {
  for (auto& cell : cells) cell = station::escaped(cell);
  cells.resize(headings_.size());
  rows_.push_back(std::move(cells));
}

std::string Table::text() const {
  std::vector<std::size_t> widths;
  for (const auto& heading : headings_) widths.push_back(width(heading));
  for (const auto& row : rows_) {
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], c ? std::min(width(row[c]), kWidestColumn) : width(row[c]));
  }
  std::string out;
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string pad(widths[c] - std::min(width(cells[c]), widths[c]), ' ');
      if (c) text += "  ";
      text += right_[c] ? pad + cells[c] : cells[c] + (c + 1 < cells.size() ? pad : "");
    }
    out += text + "\n";
  };
  line(headings_);
  for (const auto& row : rows_) line(row);
  return out;
}

}  // namespace results_command
