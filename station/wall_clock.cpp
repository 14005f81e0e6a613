// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/wall_clock.h"

#include <time.h>

namespace station {
namespace {

class MonotonicClock final : public WallClock {
 public:
  std::uint64_t now_ns() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
  }
  void sleep_until(std::uint64_t deadline_ns) const override {
    timespec ts{static_cast<time_t>(deadline_ns / 1'000'000'000u),
                static_cast<long>(deadline_ns % 1'000'000'000u)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }
};

}  // namespace

const WallClock& system_wall_clock() {
  static const MonotonicClock clock;
  return clock;
}

}  // namespace station
