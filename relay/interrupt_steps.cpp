// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/interrupt_steps.h"

#include "relay/interrupt_hook.h"
#include "relay/settings.h"
#include "station/platform.h"

namespace relay {

using station::clrscr;
using station::delay;
using station::getch;
using station::gotoxy;
using station::inportb;
using station::kbhit;
using station::outportb;
using station::printf;

// Changes one relay bit per step and prints whether an interrupt arrived within the 300 ms that
// follow. edition.ISR reports back through isr_flag, which the loop clears and reads. Passes
// alternate between setting and clearing bits until a key is pressed; then the line is unhooked.
void IRQTest(const IRQTestEdition& edition) {
  std::uint8_t outstore = 0xFF;
  std::uint8_t out = 0;
  std::int16_t direction = 1;
  std::uint16_t i = 0;

  isr_flag = FALSE;
  if (edition.relays_on_first) {
    outportb(base + 0, 0xFF);
    outportb(base + 4, 0xFF);
    outportb(base + 1, 0);
    delay(100);
  }
  clrscr();
  for (const char* line : edition.instructions) printf("%s", line);
  getch();
  initirq(static_cast<std::int8_t>(IRQ & 0xFF), edition.ISR);
  inportb(base + 2);

  do {
    if (i == 0) {
      // The first pass starts from 0 and sets bits, giving 01, 03, 07 up to FF; the next starts
      // from FF and clears them, giving FE, FC down to 00.
      outstore = static_cast<std::uint8_t>(~outstore);
      out = outstore;
      direction = static_cast<std::int16_t>(-direction);
    }
    if (i == 8) out = outstore;
    // Cleared before the write, so an interrupt from an earlier step is not counted and one from
    // this write is not erased.
    isr_flag = FALSE;
    if (direction == -1)
      out = static_cast<std::uint8_t>(out | (1 << (i % 8)));
    else
      out = static_cast<std::uint8_t>(out & ~(1 << (i % 8)));
    outportb(i < 8 ? base + 0 : base + 4, out);
    delay(300);
    if (i < 8)
      gotoxy(10, 8 + i);
    else
      gotoxy(10, 9 + i);
    if (isr_flag != FALSE)
      printf("Bit %d Interrupt Passed. value=%02x", i, static_cast<unsigned>(out));
    else
      printf("Bit %d Interrupt Failed. value=%02x", i, static_cast<unsigned>(out));
    i = static_cast<std::uint16_t>((i + 1) % edition.steps);
    if (edition.acknowledge_after_step) outportb(base + 1, 0);
  } while (!kbhit());

  getch();
  restoreirq(static_cast<std::int8_t>(IRQ & 0xFF));
  clrscr();
}

}  // namespace relay
