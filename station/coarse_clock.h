// SPDX-License-Identifier: GPL-2.0-or-later
// A cheap monotonic clock for rate limits that only need a few milliseconds of resolution: a poll
// loop asks it on every pass, where the precise clock's cost would show.
#pragma once

#include <time.h>

#include <chrono>

namespace station {

inline std::chrono::nanoseconds coarse_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace station
