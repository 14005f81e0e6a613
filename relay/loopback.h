// SPDX-License-Identifier: GPL-2.0-or-later
// The loopback test of the relay programs, one procedure for both editions: four patterns written
// to the relays and read back from the inputs through the test cable, drawn as an Output/Input
// table of binary digits.
#pragma once

#include <cstdint>

namespace relay {

struct ReadBackEdition {
  // 8: relays at base+0, inputs at base+1. 16: also relays 8-15 at base+4, inputs at base+5
  // (read before base+1).
  std::uint16_t channels;
  const char* instructions[6];  // printed one by one before the key that starts the test
};

void ReadBackTest(const ReadBackEdition& edition);

}  // namespace relay
