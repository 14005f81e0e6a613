// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/interrupt_hook.h"

#include "station/platform.h"

namespace relay {

using station::getvect;
using station::inportb;
using station::InterruptHandler;
using station::outportb;
using station::setvect;

// Diverts one interrupt line to a given handler and later hands it back. address_of supplies the
// port, vector and mask bit that initirq, restoreirq and hooked_line work on. There is a single
// saved vector, so an initirq needs its restoreirq before the next initirq, or the first saved
// vector is lost.
InterruptFlag isr_flag;
InterruptHandler oldisr = nullptr;

namespace {

std::optional<std::int8_t> hooked;
InterruptHandler installed = nullptr;

struct LineAddress {
  std::uint16_t mask_port;
  int vector;
  int mask_bit;
};

LineAddress address_of(std::int8_t IRQnumber) {
  if (IRQnumber > 7) return {0xA1, IRQnumber + 0x68, IRQnumber - 8};
  return {0x21, IRQnumber + 8, IRQnumber};
}

}  // namespace

std::uint8_t initirq(std::int8_t IRQnumber, InterruptHandler ISR) {
  const LineAddress line = address_of(IRQnumber);
  std::uint8_t oldmask = inportb(line.mask_port);
  oldisr = getvect(line.vector);
  // Set before the line is unmasked, so a request already waiting reaches ISR and not the old
  // handler.
  setvect(line.vector, ISR);
  hooked = IRQnumber;
  installed = ISR;
  std::uint8_t intmask = static_cast<std::uint8_t>(oldmask & ~(1 << line.mask_bit));
  outportb(line.mask_port, intmask);
  return oldmask;
}

void restoreirq(std::int8_t IRQnumber) {
  const LineAddress line = address_of(IRQnumber);
  std::uint8_t intmask = inportb(line.mask_port);
  intmask = static_cast<std::uint8_t>(intmask | (1 << line.mask_bit));
  setvect(line.vector, oldisr);
  outportb(line.mask_port, intmask);
  hooked.reset();
}

void sendEOI() {
  outportb(0x20, 0x20);
  outportb(0xA0, 0x20);
}

std::optional<std::int8_t> hooked_line() {
  // A run that ends while hooked has its vectors put back by the station; the hook is gone then.
  if (hooked && getvect(address_of(*hooked).vector) != installed) hooked.reset();
  return hooked;
}

}  // namespace relay
