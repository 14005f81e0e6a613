// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/wall_clock.h"

#include <time.h>

namespace station {
namespace {

// Waits on CLOCK_MONOTONIC, with deadlines given as absolute nanoseconds split into seconds and
// remainder. sleep_until() passes the deadline on as it is, while waiting on descriptors needs the
// time left. The base class instead polls once and then sleeps.
timespec to_timespec(std::uint64_t ns) {
  return {static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
}

class MonotonicClock final : public WallClock {
 public:
  std::uint64_t now_ns() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
  }
  void sleep_until(std::uint64_t deadline_ns) const override {
    const timespec ts = to_timespec(deadline_ns);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }
  bool sleep_or_wake(std::uint64_t deadline_ns, std::span<pollfd> fds) const override {
    if (fds.empty()) {
      sleep_until(deadline_ns);
      return false;
    }
    const std::uint64_t now = now_ns();
    // ppoll takes a duration. A deadline already past becomes 0, a look without waiting; the
    // unsigned subtraction would otherwise wrap to a huge wait.
    const timespec timeout = to_timespec(deadline_ns > now ? deadline_ns - now : 0);
    // A timeout gives 0 and a signal -1, so both return false, perhaps before the deadline.
    return ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0;
  }
};

}  // namespace

bool WallClock::sleep_or_wake(std::uint64_t deadline_ns, std::span<pollfd> fds) const {
  if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0) return true;
  sleep_until(deadline_ns);
  return false;
}

const WallClock& system_wall_clock() {
  static const MonotonicClock clock;
  return clock;
}

}  // namespace station
