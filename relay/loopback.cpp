// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/loopback.h"

#include "relay/bits.h"
#include "relay/settings.h"
#include "station/platform.h"

namespace relay {

using station::clrscr;
using station::delay;
using station::getch;
using station::gotoxy;
using station::inportb;
using station::outportb;
using station::printf;

namespace {

// Most significant bit first, as wide as the edition's board.
void show(std::uint16_t value, std::uint16_t channels) {
  if (channels == 16)
    print16bits(value);
  else
    printbits(static_cast<std::int8_t>(value & 0xFF));
}

// With high 0x55 and low 0xAA the result is 0x55AA; the largest, 255 * 256 + 255 = 65535, still
// fits.
std::uint16_t read_inputs(std::uint16_t channels) {
  if (channels != 16) return inportb(base + 1);
  std::uint16_t high = inportb(base + 5);
  std::uint16_t low = inportb(base + 1);
  return static_cast<std::uint16_t>(high * 256 + low);
}

}  // namespace

// Nothing is compared or returned: the operator judges by eye whether the two columns agree. The
// last pattern leaves the relays switched on.
void ReadBackTest(const ReadBackEdition& edition) {
  // Each channel is seen both off and on, and the two middle patterns give neighbours opposite
  // states, so a channel that follows its neighbour shows up.
  static constexpr std::uint16_t kPatterns[] = {0x0000, 0x5555, 0xAAAA, 0xFFFF};

  for (const char* line : edition.instructions) printf("%s", line);
  getch();
  printf("     Output                 Input    (MSB -> LSB)\n");
  printf("     ------                 -----    \n");
  int row = 10;
  for (std::uint16_t pattern : kPatterns) {
    gotoxy(2, row);
    show(pattern, edition.channels);
    outportb(base + 0, static_cast<std::uint8_t>(pattern & 0xFF));
    if (edition.channels == 16) outportb(base + 4, static_cast<std::uint8_t>(pattern >> 8));
    // The inputs follow a relay only after a while, so reading at once could show the previous
    // pattern.
    delay(10);
    printf("      ");
    show(read_inputs(edition.channels), edition.channels);
    delay(500);
    printf("\n\n");
    row += 2;
  }
  printf("Press any key to continue with filter test.\n");
  getch();
  clrscr();
}

}  // namespace relay
