// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces of text both boards' panels are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A row of lamps, most significant bit first: '*' on, '.' off.
std::string lamps(std::uint16_t bits, int count);

// "1,4,7"
std::string number_list(const std::vector<int>& numbers);

}  // namespace sim
