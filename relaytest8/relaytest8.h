// relaytest8: the bench test of the Tervo-8 relay board alone.
#pragma once

#include "station/irq_test.h"
#include "station/relay_response_test.h"

namespace relaytest8 {

// This program's parameters of the shared response-time and interrupt tests.
extern const station::RelayTestEdition relay_test_edition;
extern const station::IRQTestEdition irq_test_edition;

void main();
void ReadBackTest();
void RelayTest();
void IRQTest();
void ISR();

}  // namespace relaytest8
