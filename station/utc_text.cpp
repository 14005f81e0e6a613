// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/utc_text.h"

#include <cstdio>
#include <ctime>

namespace station {

// Formats CLOCK_REALTIME as UTC, seconds first, then milliseconds. The division cuts and does not
// round: 123,999,999 ns gives ".123".
std::string utc_now_text() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[40];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + length, sizeof text - length, ".%03ldZ", now.tv_nsec / 1'000'000);
  return text;
}

}  // namespace station
