// SPDX-License-Identifier: GPL-2.0-or-later
#include "cospoll/cospoll.h"

#include <cstdint>

#include "cospoll/check_messages.h"
#include "station/platform.h"

namespace cospoll {

using station::clreol;
using station::clrscr;
using station::gotoxy;
using station::inportb;
using station::kbhit;
using station::outportb;
using station::printf;
using station::puts;

// Polls both ports until a key is waiting, comparing the change between successive reads (old XOR
// new) with the registers at 0x303 and 0x306 and the status bits at 0x307.
void main() {
  std::uint8_t a = 0, b = 0, oa = 0, ob = 0, ccosa = 0, ccosb = 0, as = 0, bs = 0, coss = 0;

  clrscr();
  puts("Quarn-16 engineering test program - poll COS operation");
  oa = inportb(0x301);
  ob = inportb(0x305);

  // The key that ends the loop is left waiting for whoever reads the keyboard next.
  while (!kbhit()) {
    // A bit 2 change landing between this read and that of 0x303 shows there a pass early: 00!=04
    // now, 04!=00 on the next.
    a = inportb(0x301);
    b = inportb(0x305);
    ccosa = a ^ oa;
    ccosb = b ^ ob;
    as = inportb(0x303);
    outportb(0x303, 0);
    bs = inportb(0x306);
    outportb(0x306, 0);
    coss = inportb(0x307);

    gotoxy(1, 15);
    if (ccosa != as)
      printf(COSPOLL_CHECK_PORT_A ": %02X!=%02X\r\n", ccosa, as);
    else
      clreol();
    // A failed check has already ended its line, so it takes two rows and pushes the later ones
    // down.
    puts("");
    if (ccosb != bs)
      printf(COSPOLL_CHECK_PORT_B ": %02X!=%02X\r\n", ccosb, bs);
    else
      clreol();
    puts("");
    if (ccosa != 0 && (coss & 0x01) == 0)
      printf(COSPOLL_CHECK_COS_A " but calculation expects it: +7=%02X\r\n", coss);
    else
      clreol();
    puts("");
    if (ccosb != 0 && (coss & 0x02) == 0)
      printf(COSPOLL_CHECK_COS_B " but calculation expects it: +7=%02X\r\n", coss);
    else
      clreol();

    printf(COSPOLL_PASS_HEADER "\r\n");
    printf("portA:%02X COSA:%02X portB:%02X COSB:%02X stat7:%02X\r\n", a, as, b, bs, coss);
    printf("old A:%02X calc:%02X old B:%02X calc:%02X\r\n", oa, oa ^ a, ob, ob ^ b);
    // Only after the old values are printed may this pass become the next one's baseline.
    oa = a;
    ob = b;
  }
}

}  // namespace cospoll
