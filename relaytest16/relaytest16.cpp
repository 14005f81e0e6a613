// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest16/relaytest16.h"

#include <cstdint>

#include "relay/interrupt_hook.h"
#include "relay/interrupt_steps.h"
#include "relay/loopback.h"
#include "relay/prompts.h"
#include "relay/response_time.h"
#include "relay/settings.h"
#include "station/platform.h"

namespace relaytest16 {

using relay::base;
using relay::IRQ;
using relay::isr_flag;
using relay::sendEOI;
using relay::TRUE;
using station::clrscr;
using station::delay;
using station::getch;
using station::gotoxy;
using station::inportb;
using station::kbhit;
using station::outportb;
using station::printf;

// Tests a relay board in four stages run in a fixed order by main: loopback, response time,
// interrupts and a live display of the TTL inputs. The first three pass constant parameter sets to
// shared relay code, while the display is a loop of its own. main must set base and IRQ before
// anything else, because the port addresses here are computed from base. ISR reports to the
// interrupt test through the shared isr_flag.
const relay::ReadBackEdition read_back_edition{
    .channels = 16,
    .instructions = {"   Tervo-8 / 16 Test Program.\n",
                     "Base Address needs to be set to 300 hex.\n",
                     "Install test cable from P1 to P2 for Tervo-16, P1 only for Tervo-8\n",
                     "Apply external power ( 3 to 28V )to the red wire ( Relay C contacts )\n",
                     "Apply external ground to the black wire ( Isolated Inputs - )\n",
                     "hit any key to start loopback test.\n\n"},
};

// The factors apply to the ratio of filtered to unfiltered count: in the bench tests a missing
// filter, under 2.5, is marked LOW and a slow one, between 15 and 25, HIGH.
const relay::RelayTestEdition relay_test_edition{
    .channels = 16,
    .first_prompt = relay::prompts::kTervo16FiltersOff,
    .second_prompt = relay::prompts::kTervo16FiltersIn,
    .low_factor = 4.0f,
    .high_factor = 8.0f,
    .row_column = 3,
    .first_row = 7,
    .row_formats = {"%3d      %8d    %8d\n", "%3d      %8d    %8d  LOW\n",
                    "%3d      %8d    %8d  HIGH\n"},
};

const relay::IRQTestEdition irq_test_edition{
    .steps = 16,
    .relays_on_first = true,
    .instructions =
        {relay::prompts::kTervo16IrqJumper,
         "All 16 Relays will be turned ON together, then OFF individualy by the program\n",
         "to test if an input COS interrupt was generated.\n",
         "Press any key to begin the IRQ test.\n"},
    .acknowledge_after_step = true,
    .ISR = &ISR,
};

void ISR() {
  isr_flag = TRUE;
  outportb(base + 1, 0);
  sendEOI();
}

void ReadBackTest() {
  relay::ReadBackTest(read_back_edition);
}

void RelayTest() {
  relay::RelayTest(relay_test_edition);
}

void IRQTest() {
  relay::IRQTest(irq_test_edition);
}

void InputDisplay() {
  clrscr();
  printf("Displaying TTL inputs(Tervo-8 only)...\n");
  std::int16_t I = 0;
  // The key is checked after the sample, so a key typed ahead still gets one reading.
  do {
    delay(300);
    gotoxy(10, I + 5);
    unsigned long sample = inportb(base + 3);
    printf("%02lX", sample);
    // Wraps 15 back to 0, which keeps the samples on rows 5 to 20.
    I = static_cast<std::int16_t>((I + 1) % 16);
  } while (!kbhit());
  getch();
}

void main() {
  clrscr();
  base = 0x300;
  IRQ = 5;
  outportb(base + 2, 0x00);
  ReadBackTest();
  RelayTest();
  IRQTest();
  InputDisplay();
}

}  // namespace relaytest16
