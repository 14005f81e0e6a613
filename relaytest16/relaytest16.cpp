#include "relaytest16/relaytest16.h"

#include <cstdint>

#include "station/bits.h"
#include "station/irq.h"
#include "station/irq_test.h"
#include "station/loopback.h"
#include "station/platform.h"
#include "station/relay_response_test.h"
#include "station/settings.h"

namespace relaytest16 {

using station::base;
using station::clrscr;
using station::delay;
using station::getch;
using station::gotoxy;
using station::inportb;
using station::IRQ;
using station::isr_flag;
using station::kbhit;
using station::outportb;
using station::print16bits;
using station::printf;
using station::sendEOI;
using station::TRUE;

const station::RelayTestEdition relay_test_edition{
    16,
    "Verify FLT jumpers are OFF, then hit any key to continue.\n",
    "Install FLT jumpers and press any key.\n\n",
    4.0f,
    8.0f,
    3,
    7,
    {"%3d      %8d    %8d\n", "%3d      %8d    %8d  LOW\n", "%3d      %8d    %8d  HIGH\n"},
};

const station::IRQTestEdition irq_test_edition{
    16,
    true,
    {"Install IRQ jumper on 5.\n",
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
  station::loopback_heading();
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
  station::loopback_close();
}

void RelayTest() {
  station::RelayTest(relay_test_edition);
}

void IRQTest() {
  station::IRQTest(irq_test_edition);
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
