// SPDX-License-Identifier: GPL-2.0-or-later
// A relay board whose inputs follow each relay write at exactly the read a test chooses, so the
// response-time test's counts are known to the read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

#include "station/ports.h"

namespace testing_support {

class CountedInputs final : public station::PortDevice {
 public:
  static constexpr int kNever = std::numeric_limits<int>::max();
  // The read, counted from 1 after a relay write, at which the inputs first show what was
  // written: for channel 0..15, pass 0 (filters off) or 1 (on), and repetition 0..4.
  using FollowsAt = std::function<int(int channel, int pass, int repetition)>;

  explicit CountedInputs(FollowsAt follows_at) : follows_at_(std::move(follows_at)) {}

  // Relays at 0x300 (channels 0-7) and 0x304 (8-15), their inputs at 0x301 and 0x305.
  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

 private:
  struct Bank {
    int writes = 0;
    std::uint8_t written = 0;
    int reads = 0;
    int follows_at = 1;
  };
  FollowsAt follows_at_;
  std::array<Bank, 2> banks_{};
};

// 300 reads a repetition without filters and 1500 with them, as on the healthy bench.
int healthy_follows_at(int channel, int pass, int repetition);

// Channel `uneven` takes 1503 reads over its five repetitions without filters and
// 5 * `filtered` + 4 with them (remainders of 3 and 4); the other channels as healthy.
CountedInputs::FollowsAt uneven_counts(int uneven, int filtered);

// Channel `wrapping` follows at the first read once, then never: its count wraps in the second
// repetition and ends at -32765 in both passes; the other channels as healthy.
CountedInputs::FollowsAt wrap_in_second_repetition(int wrapping);

}  // namespace testing_support
