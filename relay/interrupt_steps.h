// SPDX-License-Identifier: GPL-2.0-or-later
// The change-of-state interrupt test of the relay programs, one procedure for both editions.
#pragma once

#include <cstdint>

#include "station/pic.h"

namespace relay {

struct IRQTestEdition {
  std::uint16_t steps;  // per pass; step i drives bit (i mod 8) of base+0, or base+4 for i >= 8
  // Switch every relay on and acknowledge the board, then wait 100 ms, before the instructions.
  bool relays_on_first;
  const char* instructions[4];
  // Write 0 to base+1 after every step (the sixteen-channel board's acknowledge).
  bool acknowledge_after_step;
  station::InterruptHandler ISR;
};

void IRQTest(const IRQTestEdition& edition);

}  // namespace relay
