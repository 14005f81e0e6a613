// SPDX-License-Identifier: GPL-2.0-or-later
// Bench time for tests of a device or the clock on their own: a bare clock moved on as a station
// moves it (without the interrupts), and actions a test schedules on it, each on a timer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "station/clock.h"
#include "station/timer.h"

namespace station_test {

// Runs every timer due up to `target_ns` in time order and leaves the clock there (never back).
inline void run_clock_to(station::BenchClock& clock, std::uint64_t target_ns) {
  while (clock.run_next_due(target_ns)) {
  }
  clock.move_to(target_ns);
}
inline void run_clock_for(station::BenchClock& clock, std::uint64_t ns) {
  run_clock_to(clock, clock.now_ns() + ns);
}

// Actions at moments of a test's choosing: a timer each, armed as it is scheduled (so ties go in
// the order scheduled), kept as long as the schedule.
class Schedule {
 public:
  explicit Schedule(station::BenchClock& clock) : clock_(clock) {}
  void at(std::uint64_t at_ns, std::function<void()> action) {
    timers_.emplace_back(clock_, std::move(action)).arm_at(at_ns);
  }
  void in(std::uint64_t after_ns, std::function<void()> action) {
    at(clock_.now_ns() + after_ns, std::move(action));
  }

 private:
  station::BenchClock& clock_;
  std::deque<station::Timer> timers_;
};

}  // namespace station_test
