// SPDX-License-Identifier: GPL-2.0-or-later
// The reads a device served and whether any of them returned more than open bus: a run whose
// every read of the board's ports was FF never heard a board.
#pragma once

#include <cstdint>

#include "station/ports.h"

namespace station {

struct ReadTally {
  // The reads up to and including the first that answered: every read while none has. Once one
  // answered, the verdict is in and the count stops.
  std::uint64_t reads = 0;
  bool answered = false;  // some read returned other than PortBus::kOpenBus

  void note(std::uint8_t value) {
    if (answered) return;
    ++reads;
    answered = value != PortBus::kOpenBus;
  }
  // Read at least once, and never anything but FF.
  bool only_open_bus() const { return reads > 0 && !answered; }
};

}  // namespace station
