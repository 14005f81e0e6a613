// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/quarn_chip.h"

namespace sim {

QuarnChip::QuarnChip(const QuarnFaults& faults, std::array<std::uint8_t, 2> inputs)
    : faults_(faults.ports), inputs_(inputs) {}

std::uint8_t QuarnChip::status() const {
  std::uint8_t value = 0;
  for (int port : {kPortA, kPortB}) {
    const bool change = status_held_[port] || latches_[port] != 0;
    if (change && !faults_[port].status_never_sets)
      value = static_cast<std::uint8_t>(value | (1u << port));
  }
  return value;
}

// Every write and input change ends here: the edges seen on the inputs go into the latches, and a
// latched change into the status register.
void QuarnChip::update() {
  for (int port : {kPortA, kPortB}) {
    const auto latched = static_cast<std::uint8_t>(edges_[port] & ~faults_[port].latch_misses);
    edges_[port] = 0;
    latches_[port] = static_cast<std::uint8_t>(latches_[port] | latched);
    if (latched) status_held_[port] = true;
  }
}

}  // namespace sim
