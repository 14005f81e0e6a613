// SPDX-License-Identifier: GPL-2.0-or-later
// The board's slot, ports 0x300-0x307, as the PC sees it, counting its reads until one answers:
// a run on an empty slot, or on a board set to another base address, shows as one that heard
// nothing but open bus (FF).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "station/board_window.h"
#include "station/ports.h"
#include "station/read_tally.h"

namespace sim {

class BoardSlot final : public station::PortDevice {
 public:
  static constexpr std::uint16_t kFirst = station::BoardWindow::kFirstPort;
  static constexpr std::uint16_t kLast = station::BoardWindow::kLastPort;

  // Takes the slot's eight ports on `bus` in front of whatever holds them now (the board's
  // registers), passing every access through to it. At the first read that answers it hands
  // each port back, so that from then on an access reaches the board as if the slot were not
  // there: the count costs the poll loops nothing. The bus must outlive the slot.
  void cover(station::PortBus& bus);

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  const station::ReadTally& reads() const { return reads_; }

 private:
  void step_aside();

  station::PortBus* bus_ = nullptr;
  std::array<station::PortDevice*, kLast - kFirst + 1> behind_{};
  station::ReadTally reads_;
  station::PortMapping covering_;
  std::vector<station::PortMapping> handed_back_;
};

}  // namespace sim
