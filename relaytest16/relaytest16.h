// SPDX-License-Identifier: GPL-2.0-or-later
// relaytest16: the bench test of the Tervo-8 and Tervo-16 relay boards.
#pragma once

#include "relay/interrupt_steps.h"
#include "relay/loopback.h"
#include "relay/response_time.h"

namespace relaytest16 {

// This program's parameters of the shared loopback, response-time and interrupt tests.
extern const relay::ReadBackEdition read_back_edition;
extern const relay::RelayTestEdition relay_test_edition;
extern const relay::IRQTestEdition irq_test_edition;

void main();
void ReadBackTest();
void RelayTest();
void IRQTest();
void InputDisplay();
void ISR();

}  // namespace relaytest16
