// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the loopback table the relay programs draw: an Output and an Input column of binary
// digits (most significant bit first) on rows 10, 12, 14 and 16, Output from column 2 and Input
// six columns after it ends.
#pragma once

#include <map>
#include <vector>

#include "testing/program_run.h"

namespace testing_support {

// Row -> the Input-column screen columns whose digit differs from the Output column's, for a
// table `bits` digits wide.
std::map<int, std::vector<int>> loopback_differences(const ScreenShot& table, int bits);

}  // namespace testing_support
