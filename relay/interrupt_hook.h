// SPDX-License-Identifier: GPL-2.0-or-later
// Hooking the board's interrupt line for the length of an interrupt test.
#pragma once

#include <cstdint>
#include <optional>

#include "relay/settings.h"
#include "station/pic.h"

namespace relay {

// Set by the program's ISR on every interrupt; cleared by the interrupt test.
extern InterruptFlag isr_flag;
// The vector that initirq replaced.
extern station::InterruptHandler oldisr;

// Saves the line's vector, installs ISR and enables the line; returns the mask as read before.
std::uint8_t initirq(std::int8_t IRQnumber, station::InterruptHandler ISR);
// Disables the line and puts the saved vector back.
void restoreirq(std::int8_t IRQnumber);
// Non-specific end of interrupt at the master, then at the slave.
void sendEOI();

// The line hooked now, if any.
std::optional<std::int8_t> hooked_line();

}  // namespace relay
