// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/loopback_table.h"

namespace testing_support {

// Compares each Input digit with the Output digit at the same position; rows without a difference
// get no entry.
std::map<int, std::vector<int>> loopback_differences(const ScreenShot& table, int bits) {
  constexpr int kOutputColumn = 2;
  // With 8 bits, Output fills columns 2 to 9 and Input starts at 2 + 8 + 6 = 16.
  const int input_column = kOutputColumn + bits + 6;
  std::map<int, std::vector<int>> differs;
  for (int row : {10, 12, 14, 16})
    for (int digit = 0; digit < bits; ++digit)
      if (table.text(row, input_column + digit, 1) != table.text(row, kOutputColumn + digit, 1))
        differs[row].push_back(input_column + digit);
  return differs;
}

}  // namespace testing_support
