// relaytest16: the bench test of the Tervo-8 and Tervo-16 relay boards.
#pragma once

namespace relaytest16 {

void main();
void ReadBackTest();
void RelayTest();
void IRQTest();
void InputDisplay();
void ISR();

}  // namespace relaytest16
