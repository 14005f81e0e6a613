// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/panel_text.h"

namespace sim {

// Formats values as short strings for a panel: lamps(5, 4) gives ".*.*", and an empty number list
// gives an empty string.
std::string lamps(std::uint16_t bits, int count) {
  std::string row;
  for (int n = count - 1; n >= 0; --n) row += ((bits >> n) & 1) ? '*' : '.';
  return row;
}

std::string number_list(const std::vector<int>& numbers) {
  std::string text;
  for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

}  // namespace sim
