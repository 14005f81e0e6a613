// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/counted_inputs.h"

namespace testing_support {

// Plays two banks of inputs that follow their outputs after a set number of reads. A write stores
// the value, restarts the read count and asks follows_at_ for the new threshold; reads give the
// inverted value until then. At 300, the first 299 reads differ.
std::uint8_t CountedInputs::read(std::uint16_t port) {
  if (port != 0x301 && port != 0x305) return station::PortBus::kOpenBus;
  Bank& bank = banks_[port == 0x305];
  ++bank.reads;
  // Until then every bit differs from what was written.
  return bank.reads >= bank.follows_at ? bank.written : static_cast<std::uint8_t>(~bank.written);
}

void CountedInputs::write(std::uint16_t port, std::uint8_t value) {
  if (port != 0x300 && port != 0x304) return;
  const int high = port == 0x304;
  Bank& bank = banks_[high];
  // Each register takes five writes a channel, eight channels a pass.
  const int k = bank.writes++;
  // The eleventh write to 0x304 has k = 10: channel 8 + 2 = 10, pass 0, repetition 0.
  bank.written = value;
  bank.reads = 0;
  bank.follows_at = follows_at_(8 * high + (k / 5) % 8, k / 40, k % 5);
}

int healthy_follows_at(int, int pass, int) {
  return pass == 0 ? 300 : 1500;
}

CountedInputs::FollowsAt uneven_counts(int uneven, int filtered) {
  return [uneven, filtered](int channel, int pass, int repetition) {
    if (channel != uneven) return healthy_follows_at(channel, pass, repetition);
    // In the first pass the chosen channel takes 301, 301, 301, 300, 300.
    if (pass == 0) return repetition < 3 ? 301 : 300;
    return repetition < 4 ? filtered + 1 : filtered;
  };
}

CountedInputs::FollowsAt wrap_in_second_repetition(int wrapping) {
  return [wrapping](int channel, int pass, int repetition) {
    if (channel != wrapping) return healthy_follows_at(channel, pass, repetition);
    // Only the first repetition follows, at its first read; the other four get kNever, in each
    // pass.
    return repetition == 0 ? 1 : CountedInputs::kNever;
  };
}

}  // namespace testing_support
