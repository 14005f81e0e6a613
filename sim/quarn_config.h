// SPDX-License-Identifier: GPL-2.0-or-later
// A Quarn-16 bench as its bench file describes it: the board's address, what the signal source
// does to the inputs, and the faults of the board and of the signals.
#pragma once

#include <array>
#include <cstdint>

#include "station/board_window.h"

namespace sim {

// What the bench's signal source does to the isolated inputs.
struct QuarnActivity {
  // Mean bench time between two changes of the inputs (each interval is drawn from half to one
  // and a half times this); 0: the inputs never change.
  std::uint32_t mean_interval_ms = 300;
  // How many of the sixteen inputs (both ports) one change flips.
  int min_bits = 1;
  int max_bits = 4;
  std::uint64_t seed = 1;
  // The source changes the inputs only between polls (a poll: from a read of port A to the next
  // read of status). A change in the middle of a poll is seen half by it and half by the next one,
  // which shows as a mismatch on a sound board; false lets changes land anywhere.
  bool between_polls = true;
};

struct QuarnPortFaults {
  std::uint8_t latch_misses = 0;   // these bits never reach the port's COS latch
  bool status_never_sets = false;  // the port's bit in the status register stays 0
  // These inputs pulse now and then: a toggle and a toggle back within a few microseconds, too
  // short for any read of the port to see but not for the latch.
  std::uint8_t glitches = 0;
};

struct QuarnFaults {
  std::array<QuarnPortFaults, 2> ports{};  // [0] port A, [1] port B
  // Mean bench time between two pulses of the glitching inputs.
  std::uint32_t glitch_interval_ms = 500;

  bool any() const {
    for (const auto& port : ports)
      if (port.latch_misses || port.status_never_sets || port.glitches) return true;
    return false;
  }
};

struct QuarnConfig {
  std::uint16_t base = station::BoardWindow::kFirstPort;
  std::array<std::uint8_t, 2> initial_inputs{0x00, 0x00};
  QuarnActivity activity;
  QuarnFaults faults;
};

}  // namespace sim
