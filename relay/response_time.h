// SPDX-License-Identifier: GPL-2.0-or-later
// The response-time and filter test of the relay programs, one procedure for both editions.
#pragma once

#include <cstdint>

namespace relay {

struct RelayTestEdition {
  std::int16_t channels;  // channel i is bit (i mod 8) of base+0/base+1, or base+4/base+5 for i > 7
  const char* first_prompt;
  const char* second_prompt;
  float low_factor;   // LOW when the filtered average is below this times the unfiltered one
  float high_factor;  // HIGH when it is above this times the unfiltered one
  int row_column;     // the row of channel i is at gotoxy(row_column, i + first_row)
  int first_row;
  const char* row_formats[3];  // plain, LOW, HIGH; arguments i, store1[i], store2[i]
};

// The verdict of one channel: 0 within limits, 1 LOW, 2 HIGH.
std::int16_t judge_channel(std::int16_t store1, std::int16_t store2,
                           const RelayTestEdition& edition);

// Reads of the input register until it equals what was written to the output register, over the
// five writes of one channel; the channel's average is the result / 5.
std::int16_t measure_channel(std::int16_t i);

void RelayTest(const RelayTestEdition& edition);

}  // namespace relay
