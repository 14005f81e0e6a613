// SPDX-License-Identifier: GPL-2.0-or-later
// The board's slot, ports 0x300-0x307, as the PC sees it: a port no board register answers reads
// open bus (FF), and those reads are counted too, so that a run on an empty slot, or on a board
// set to another base address, shows as one that never heard a board.
#pragma once

#include <cstdint>

#include "station/ports.h"
#include "station/read_tally.h"

namespace sim {

class BoardSlot final : public station::PortDevice {
 public:
  static constexpr std::uint16_t kFirst = 0x300;
  static constexpr std::uint16_t kLast = 0x307;

  // Claims the whole slot; a board attached after it takes its own registers from it.
  void attach(station::PortBus& bus) { mapping_ = bus.map(kFirst, kLast, *this); }

  std::uint8_t read(std::uint16_t) override {
    reads_.note(station::PortBus::kOpenBus);
    return station::PortBus::kOpenBus;
  }
  void write(std::uint16_t, std::uint8_t) override {}

  const station::ReadTally& reads() const { return reads_; }

 private:
  station::ReadTally reads_;
  station::PortMapping mapping_;
};

}  // namespace sim
