// SPDX-License-Identifier: GPL-2.0-or-later
// The Quarn-16 on the bench: its chip at the board's base address, and the bench's signal source
// driving the chip's inputs, which sees the program's polls in the accesses it makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/quarn_chip.h"
#include "sim/quarn_config.h"
#include "sim/quarn_signal_source.h"
#include "sim/simulated_board.h"
#include "station/clock.h"
#include "station/ports.h"

namespace sim {

class QuarnBoard final : public SimulatedBoard {
 public:
  QuarnBoard(QuarnConfig config, station::BenchClock& clock);
  ~QuarnBoard() override;
  QuarnBoard(const QuarnBoard&) = delete;
  QuarnBoard& operator=(const QuarnBoard&) = delete;

  // Claims the chip's registers on the bus: base+1, base+3, base+5, base+6, base+7.
  void attach(station::PortBus& bus) override;
  std::vector<std::string> panel_lines(const station::VirtualPic& pic) const override;

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  const QuarnConfig& config() const { return config_; }
  const QuarnChip& chip() const { return chip_; }
  QuarnSignalSource& source() { return source_; }
  const QuarnSignalSource& source() const { return source_; }

 private:
  QuarnConfig config_;
  QuarnChip chip_;
  QuarnSignalSource source_;
  std::vector<station::PortMapping> ports_;  // last: given up before anything else goes
};

}  // namespace sim
