// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest8/relaytest8.h"

#include <cstdint>

#include "relay/bits.h"
#include "relay/interrupt_hook.h"
#include "relay/loopback.h"
#include "relay/prompts.h"
#include "relay/settings.h"
#include "station/platform.h"

namespace relaytest8 {

using relay::base;
using relay::IRQ;
using relay::isr_flag;
using relay::printbits;
using relay::sendEOI;
using relay::TRUE;
using station::clrscr;
using station::getch;
using station::gotoxy;
using station::inportb;
using station::kbhit;
using station::outportb;
using station::printf;

// Runs the Tervo-8 bench test as a live display of base+3 followed by three shared tests, each
// given its parameters by an edition object defined here. main sets base and IRQ before anything
// else, since the display and the handler address the board through base. The interrupt edition
// carries ISR, which reports each interrupt by setting isr_flag.
const relay::ReadBackEdition read_back_edition{
    .channels = 8,
    .instructions = {"   Tervo-8 Test Program.\n", "Base Address needs to be set to 300 hex.\n",
                     "Apply a +5V external power source to the relay common pin (PIN8)\n",
                     "and a ground to input low (PINxx), disable manual filters and install\n",
                     "an extension card. Install wrap plug on extension card and hit any\n",
                     "key to start test.\n\n"},
};

// For a first average of 300, the factors 3 and 6 give a band of 900 to 1800. The row formats are
// ordered by mark: none, LOW, HIGH.
const relay::RelayTestEdition relay_test_edition{
    .channels = 8,
    .first_prompt = relay::prompts::kTervo8FiltersOff,
    .second_prompt = relay::prompts::kTervo8FiltersIn,
    .low_factor = 3.0f,
    .high_factor = 6.0f,
    .row_column = 5,
    .first_row = 13,
    .row_formats = {"%d        %d        %d\n", "%d        %d        %d  LOW\n",
                    "%d        %d        %d  HIGH\n"},
};

const relay::IRQTestEdition irq_test_edition{
    .steps = 8,
    .relays_on_first = false,
    .instructions = {relay::prompts::kTervo8IrqJumper,
                     "8 bits will be written to by the program which tests\n",
                     "each to see if an interrupt was generated.\n",
                     "Press any key to begin writing.\n"},
    .acknowledge_after_step = false,
    .ISR = &ISR,
};

void ISR() {
  isr_flag = TRUE;
  // The board is acknowledged before the end-of-interrupt, so that its old request is withdrawn by
  // the time the controllers can accept another.
  outportb(base + 2, 0);
  inportb(base + 2);  // the read completes the board's acknowledge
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

void main() {
  clrscr();
  printf("Tervo-8 Test program.\n\nReading back data from base+3\nPress any key to move on.");
  base = 0x300;
  IRQ = 5;
  // kbhit leaves the key unread, and a key already waiting at the start skips the display
  // altogether.
  while (!kbhit()) {
    gotoxy(1, 10);
    printf("DATA=");
    printbits(static_cast<std::int8_t>(inportb(base + 3)));
  }
  // Consumes the key that ended the display; left unread, it would also answer the wait at
  // ReadBackTest's instructions.
  getch();
  clrscr();
  ReadBackTest();
  RelayTest();
  IRQTest();
}

}  // namespace relaytest8
