// SPDX-License-Identifier: GPL-2.0-or-later
#include "relay/response_time.h"

#include "relay/settings.h"
#include "station/platform.h"

namespace relay {

using station::delay;
using station::getch;
using station::gotoxy;
using station::inportb;
using station::outportb;
using station::printf;

// Counts how many input reads pass before each channel follows its relay, first without filters
// and then with them, and judges the second average against the first. RelayTest makes both passes
// through measure_channel, with a key wait before each so the operator can change the filters,
// then gives each pair to judge_channel. The results are read counts, not times, so only their
// ratio is judged.
std::int16_t judge_channel(std::int16_t store1, std::int16_t store2,
                           const RelayTestEdition& edition) {
  // The products are formed in floating point, where they are exact and cannot overflow.
  if (store2 < store1 * edition.low_factor) return 1;
  // Both limits are strict: with a high_factor of 8, 300 against 2400 passes and 2401 is HIGH.
  if (store2 > store1 * edition.high_factor) return 2;
  return 0;
}

std::int16_t measure_channel(std::int16_t i) {
  const std::uint16_t output = i > 7 ? base + 4 : base + 0;
  const std::uint16_t input = i > 7 ? base + 5 : base + 1;
  std::uint8_t outbyte = static_cast<std::uint8_t>(1 << (i % 8));
  std::uint8_t inbyte;
  std::int16_t count = 0;
  for (std::int16_t loop = 0; loop < 5; loop++) {
    outportb(output, outbyte);
    for (;;) {
      count = static_cast<std::int16_t>(count + 1);  // wraps from 32767 to -32768
      inbyte = inportb(input);
      // After a wrap count stays negative, so each later repetition ends after one read. A wrap in
      // the first one gives -32768 + 4 = -32764, an average of -6552.
      if (count < 0) break;
      // The whole byte must match, so another input of the port that reads 1 also holds this up.
      if (inbyte == outbyte) break;
    }
    // Channel 2 is written 04, 00, 04, 00, 04, so its relay is left on after the fifth write.
    outbyte = static_cast<std::uint8_t>(outbyte ^ (1 << (i % 8)));
  }
  return count;
}

void RelayTest(const RelayTestEdition& edition) {
  std::int16_t store1[16];
  std::int16_t store2[16];
  std::int16_t errorblk[16];
  boolean passed = TRUE;

  printf("%s", edition.first_prompt);
  getch();
  for (std::int16_t i = 0; i < edition.channels; i++) {
    store1[i] = static_cast<std::int16_t>(measure_channel(i) / 5);
    delay(5);
  }

  printf("%s", edition.second_prompt);
  getch();
  for (std::int16_t i = 0; i < edition.channels; i++) {
    store2[i] = static_cast<std::int16_t>(measure_channel(i) / 5);
    errorblk[i] = 0;
    delay(5);
  }

  for (std::int16_t i = 0; i < edition.channels; i++) {
    errorblk[i] = judge_channel(store1[i], store2[i], edition);
    if (errorblk[i] != 0) passed = FALSE;
  }

  printf("  Relay    No Filters    Filters\n");
  printf("  _____    __________    _______\n");
  for (std::int16_t i = 0; i < edition.channels; i++) {
    gotoxy(edition.row_column, i + edition.first_row);
    printf(edition.row_formats[errorblk[i]], i, store1[i], store2[i]);
  }
  if (passed == TRUE)
    printf("\n Test PASSED\n");
  else
    printf("\n Test FAILED\n");
  printf("\n\nHit any key to continue with IRQ test.\n");
  getch();
}

}  // namespace relay
