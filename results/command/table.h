// SPDX-License-Identifier: GPL-2.0-or-later
// Rows in columns for a terminal: every cell escaped (a DUT or a bench path may hold anything),
// numbers right-aligned, two spaces between columns, no column but the first wider than half a
// terminal's line.
#pragma once

#include <string>
#include <vector>

namespace results_command {

class Table {
 public:
  // A heading that starts with '>' is a right-aligned column (the '>' is not shown).
  explicit Table(std::vector<std::string> headings);
  void add(std::vector<std::string> cells);
  std::string text() const;

 private:
  std::vector<std::string> headings_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace results_command
