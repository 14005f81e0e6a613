// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/quarn_board.h"

namespace sim {

// Passes bus accesses on to the chip as offsets from the base address, and tells the signal source
// where a poll begins and ends. The chip and the source are built from config_, not from the
// parameter, which has been moved from by then.
QuarnBoard::QuarnBoard(QuarnConfig config, station::BenchClock& clock)
    : config_(std::move(config)),
      chip_(config_.faults, config_.initial_inputs),
      source_(config_.activity, config_.faults, config_.initial_inputs, chip_, clock) {}

QuarnBoard::~QuarnBoard() = default;

void QuarnBoard::attach(station::PortBus& bus) {
  const std::uint16_t base = config_.base;
  ports_.clear();
  ports_.push_back(bus.map(base + QuarnChip::kPortAOffset, base + QuarnChip::kPortAOffset, *this));
  ports_.push_back(
      bus.map(base + QuarnChip::kLatchAOffset, base + QuarnChip::kLatchAOffset, *this));
  // Port B, latch B and status.
  ports_.push_back(bus.map(base + QuarnChip::kPortBOffset, base + QuarnChip::kStatusOffset, *this));
}

std::uint8_t QuarnBoard::read(std::uint16_t port) {
  const auto offset = static_cast<std::uint16_t>(port - config_.base);
  switch (offset) {
    case QuarnChip::kPortAOffset:
      source_.poll_began();
      break;
    case QuarnChip::kStatusOffset: {
      // Status is read before the source hears of the poll's end: the read clears what it reports,
      // so whatever poll_ended() does to the inputs stays for the next poll.
      const std::uint8_t value = chip_.read(offset);
      source_.poll_ended();
      return value;
    }
    default:
      break;
  }
  return chip_.read(offset);
}

void QuarnBoard::write(std::uint16_t port, std::uint8_t value) {
  chip_.write(static_cast<std::uint16_t>(port - config_.base), value);
}

}  // namespace sim
