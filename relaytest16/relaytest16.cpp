// SPDX-License-Identifier: GPL-2.0-or-later
#include "relaytest16/relaytest16.h"

#include <cstdint>

#include "relay/bits.h"
#include "relay/interrupt_hook.h"
#include "relay/interrupt_steps.h"
#include "relay/loopback_frame.h"
#include "relay/prompts.h"
#include "relay/response_time.h"
#include "relay/settings.h"
#include "station/platform.h"

namespace relaytest16 {

using relay::base;
using relay::IRQ;
using relay::isr_flag;
using relay::print16bits;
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

const relay::RelayTestEdition relay_test_edition{
    16,
    relay::prompts::kTervo16FiltersOff,
    relay::prompts::kTervo16FiltersIn,
    4.0f,
    8.0f,
    3,
    7,
    {"%3d      %8d    %8d\n", "%3d      %8d    %8d  LOW\n", "%3d      %8d    %8d  HIGH\n"},
};

const relay::IRQTestEdition irq_test_edition{
    16,
    true,
    {relay::prompts::kTervo16IrqJumper,
     "All 16 Relays will be turned ON together, then OFF individualy by the program\n",
     "to test if an input COS interrupt was generated.\n",
     "Press any key to begin the IRQ test.\n"},
    true,
    &ISR,
};

void ISR() {
  isr_flag = TRUE;
  outportb(base + 1, 0);
  sendEOI();
}

void ReadBackTest() {
  static constexpr std::uint16_t kPatterns[] = {0x0000, 0x5555, 0xAAAA, 0xFFFF};

  printf("   Tervo-8 / 16 Test Program.\n");
  printf("Base Address needs to be set to 300 hex.\n");
  printf("Install test cable from P1 to P2 for Tervo-16, P1 only for Tervo-8\n");
  printf("Apply external power ( 3 to 28V )to the red wire ( Relay C contacts )\n");
  printf("Apply external ground to the black wire ( Isolated Inputs - )\n");
  printf("hit any key to start loopback test.\n\n");
  getch();
  relay::loopback_heading();
  int row = 10;
  for (std::uint16_t pattern : kPatterns) {
    gotoxy(2, row);
    print16bits(pattern);
    outportb(base + 0, static_cast<std::uint8_t>(pattern & 0xFF));
    outportb(base + 4, static_cast<std::uint8_t>(pattern >> 8));
    delay(10);
    printf("      ");
    std::uint16_t high = inportb(base + 5);
    std::uint16_t low = inportb(base + 1);
    print16bits(static_cast<std::uint16_t>(high * 256 + low));
    delay(500);
    printf("\n\n");
    row += 2;
  }
  relay::loopback_close();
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
  do {
    delay(300);
    gotoxy(10, I + 5);
    unsigned long sample = inportb(base + 3);
    printf("%02lX", sample);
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
