// SPDX-License-Identifier: GPL-2.0-or-later
// Bit-pattern display: a value as '1' and '0' characters, most significant bit first.
#pragma once

#include <cstdint>

namespace relay {

void printbits(std::int8_t foo);
void print16bits(std::uint16_t foo);

}  // namespace relay
