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

  // It sits in the devices' own reads, which the poll loops are made of: once a board has
  // answered, a read costs one test of a flag and writes nothing.
  void note(std::uint8_t value) {
    if (answered) [[likely]]
      return;
    ++reads;
    answered = value != PortBus::kOpenBus;
  }
  // Two devices' tallies as one: exact while neither has answered.
  ReadTally& operator+=(const ReadTally& other) {
    reads += other.reads;
    answered = answered || other.answered;
    return *this;
  }
  // Read at least once, and never anything but FF.
  bool only_open_bus() const { return reads > 0 && !answered; }
};

}  // namespace station
