// SPDX-License-Identifier: GPL-2.0-or-later
// A device's timer on the bench clock: armed for one moment at a time (arming again moves it),
// cancelled when the device goes, so no event can run into a device that is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "station/clock.h"

namespace station {

class Timer {
 public:
  Timer(BenchClock& clock, std::function<void()> expired)
      : clock_(clock), expired_(std::move(expired)) {}
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void arm_at(std::uint64_t at_ns);
  void arm_in(std::uint64_t after_ns) { arm_at(clock_.now_ns() + after_ns); }
  void cancel() {
    if (event_ != 0) cancel_armed();
  }
  bool armed() const { return event_ != 0; }

 private:
  void cancel_armed();

  BenchClock& clock_;
  std::function<void()> expired_;
  BenchClock::EventId event_ = 0;  // 0: not armed (the queue never hands out 0)
};

}  // namespace station
