/*
 * Frames the loopback display on the console: the column titles, then a key wait that clears the
 * screen.
 */
#include "station/loopback.h"

#include "station/platform.h"

namespace station {

void loopback_heading() {
  printf("     Output                 Input    (MSB -> LSB)\n");
  printf("     ------                 -----    \n");
}

void loopback_close() {
  printf("Press any key to continue with filter test.\n");
  getch();
  clrscr();
}

}  // namespace station
