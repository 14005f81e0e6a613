// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/bits.h"

#include "station/platform.h"

namespace relay {

using station::putch;

// Both functions send a value to putch() as binary digits, highest bit first, with leading zeros
// kept: 5 prints as 00000101.
void printbits(std::int8_t foo) {
  for (std::int16_t i = 7; i >= 0; i--) {
    if (foo & (1 << i))
      putch('1');
    else
      putch('0');
  }
}

void print16bits(std::uint16_t foo) {
  for (std::int16_t i = 15; i >= 0; i--) {
    if (foo & (1 << i))
      putch('1');
    else
      putch('0');
  }
}

}  // namespace relay
