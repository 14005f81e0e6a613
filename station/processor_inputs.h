// SPDX-License-Identifier: GPL-2.0-or-later
// What the processor looks at between two instructions, besides a signal that ends the run: its
// interrupt request input (INTR, the master 8259's INT output), what the set-up asks of every
// boundary (bench time follows the wall; interrupts come from outside) and a replay's feed with
// something that may come due. One byte, so that every platform call tests them all at once.
#pragma once

#include <cstdint>

namespace station {

class ProcessorInputs {
 public:
  // Driven by the 8259s.
  void set_intr(bool level) { set(kIntr, level); }
  // Set when the set-up changes.
  void set_outside(bool on) { set(kOutside, on); }
  // Set while a replay's feed has records queued.
  void set_feed(bool on) { set(kFeed, on); }

  bool intr() const { return (bits_ & kIntr) != 0; }
  bool outside() const { return (bits_ & kOutside) != 0; }
  // Anything at all: what the boundary tests inline.
  std::uint8_t any() const { return bits_; }

 private:
  static constexpr std::uint8_t kIntr = 1;
  static constexpr std::uint8_t kOutside = 2;
  static constexpr std::uint8_t kFeed = 4;
  void set(std::uint8_t bit, bool on) {
    bits_ = static_cast<std::uint8_t>(on ? bits_ | bit : bits_ & ~bit);
  }
  std::uint8_t bits_ = 0;
};

}  // namespace station
