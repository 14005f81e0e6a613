// SPDX-License-Identifier: GPL-2.0-or-later
// The station settings and the flag type that both relay programs share.
#pragma once

#include <atomic>
#include <cstdint>

namespace relay {

// Stored in 16 bits, as the programs' flag type is.
enum boolean : std::uint16_t { FALSE = 0, TRUE = 1 };

// I/O base address of the board under test; main sets it to 0x300.
extern std::uint16_t base;
// Interrupt request line of the board's change-of-state interrupt.
extern std::uint16_t IRQ;

// A boolean shared between an interrupt handler and the code it interrupts: every access is one
// indivisible load or store, and a read always goes to memory.
class InterruptFlag {
 public:
  InterruptFlag& operator=(boolean value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator boolean() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<boolean> value_{FALSE};
};

}  // namespace relay
