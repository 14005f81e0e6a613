// Bit-pattern display: a value as '1' and '0' characters, most significant bit first.
#pragma once

#include <cstdint>

namespace station {

void printbits(std::int8_t foo);
void print16bits(std::uint16_t foo);

}  // namespace station
