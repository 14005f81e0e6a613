// relaytest16: the bench test of the Tervo-8 and Tervo-16 relay boards.
#pragma once

#include "station/irq_test.h"
#include "station/relay_response_test.h"

namespace relaytest16 {

// This program's parameters of the shared response-time and interrupt tests.
extern const station::RelayTestEdition relay_test_edition;
extern const station::IRQTestEdition irq_test_edition;

void main();
void ReadBackTest();
void RelayTest();
void IRQTest();
void InputDisplay();
void ISR();

}  // namespace relaytest16
