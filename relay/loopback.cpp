// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/loopback_frame.h"

#include "station/platform.h"

namespace relay {

using station::clrscr;
using station::getch;
using station::printf;

void loopback_heading() {
  printf("     Output                 Input    (MSB -> LSB)\n");
  printf("     ------                 -----    \n");
}

void loopback_close() {
  printf("Press any key to continue with filter test.\n");
  getch();
  clrscr();
}

}  // namespace relay
