// SPDX-License-Identifier: GPL-2.0-or-later
// The Quarn-16's logic: two 8-bit ports of isolated inputs (A and B), a change-of-state latch per
// port and a status register. What drives the inputs is outside it: it sees them only through
// set_inputs(), as a GPIO block sees its pins.
#pragma once

#include <array>
#include <cstdint>

#include "sim/quarn_config.h"

namespace sim {

class QuarnChip {
 public:
  static constexpr int kPortA = 0;
  static constexpr int kPortB = 1;

  // The registers, as offsets from the base address; base+0, +2 and +4 are not decoded.
  static constexpr std::uint16_t kPortAOffset = 1;   // read: inputs of port A
  static constexpr std::uint16_t kLatchAOffset = 3;  // read: port A's changes; write: clear them
  static constexpr std::uint16_t kPortBOffset = 5;   // read: inputs of port B
  static constexpr std::uint16_t kLatchBOffset = 6;  // read: port B's changes; write: clear them
  // read: bit n, port n has changed since the last read (held over a clear of its latch)
  static constexpr std::uint16_t kStatusOffset = 7;
  static constexpr std::uint8_t kOpenBus = 0xFF;  // what an offset not decoded reads

  // `inputs`: the levels at power-up, which no latch has seen change. Of the faults the chip
  // keeps what breaks its latches and status; glitches are the signals', not its own.
  QuarnChip(const QuarnFaults& faults, std::array<std::uint8_t, 2> inputs);

  // The levels on the two ports' input pins now; every edge since the last call reaches the
  // latches (a pulse is two calls).
  void set_inputs(std::uint8_t port_a, std::uint8_t port_b) {
    edges_[kPortA] = static_cast<std::uint8_t>(edges_[kPortA] | (inputs_[kPortA] ^ port_a));
    edges_[kPortB] = static_cast<std::uint8_t>(edges_[kPortB] | (inputs_[kPortB] ^ port_b));
    inputs_ = {port_a, port_b};
    update();
  }

  // Inline: the poll loops make these accesses.
  std::uint8_t read(std::uint16_t offset) {
    switch (offset) {
      case kPortAOffset:
        return inputs_[kPortA];
      case kLatchAOffset:  // reading leaves the latch as it is
        return latches_[kPortA];
      case kPortBOffset:
        return inputs_[kPortB];
      case kLatchBOffset:
        return latches_[kPortB];
      case kStatusOffset: {  // the read clears what it reports
        const std::uint8_t value = status();
        status_held_ = {false, false};
        return value;
      }
      default:
        return kOpenBus;
    }
  }
  void write(std::uint16_t offset, std::uint8_t /*value*/) {
    // Any write clears the latch: it then collects the changes from this moment on.
    switch (offset) {
      case kLatchAOffset:
        latches_[kPortA] = 0;
        break;
      case kLatchBOffset:
        latches_[kPortB] = 0;
        break;
      default:
        return;  // the inputs and status are read-only
    }
    update();
  }

  std::uint8_t inputs(int port) const { return inputs_[port]; }
  std::uint8_t latch(int port) const { return latches_[port]; }
  // What a read of the status register would return now.
  std::uint8_t status() const;

 private:
  void update();

  std::array<QuarnPortFaults, 2> faults_;
  std::array<std::uint8_t, 2> inputs_{};
  std::array<std::uint8_t, 2> latches_{};
  std::array<std::uint8_t, 2> edges_{};  // input edges not yet latched
  // Set with a latched change and held until status is read, so a poll that clears the latches
  // before it reads status still sees the change there.
  std::array<bool, 2> status_held_{};
};

}  // namespace sim
