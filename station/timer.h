// SPDX-License-Identifier: GPL-2.0-or-later
// A device's timer on the bench clock: armed for one moment at a time (arming again moves it),
// cancelled when the device goes, so nothing can run into a device that is gone. The clock runs
// timers and nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "station/clock.h"
#include "station/event_queue.h"

namespace station {

class Timer : private EventQueue::Entry {
 public:
  Timer(BenchClock& clock, std::function<void()> expired) : clock_(clock) {
    this->expired = std::move(expired);
  }
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void arm_at(std::uint64_t at_ns) { arm_at(at_ns, clock_.take_order()); }
  void arm_in(std::uint64_t after_ns) { arm_at(clock_.now_ns() + after_ns); }
  // For a moment queued earlier: `order` was taken from the clock when it was queued, so the
  // timer ties with the others as that moment would have.
  void arm_at(std::uint64_t at_ns, std::uint64_t order) {
    cancel();
    clock_.arm(*this, at_ns, order);
  }
  void cancel() {
    if (queued()) clock_.disarm(*this);
  }
  bool armed() const { return queued(); }

 private:
  BenchClock& clock_;
};

}  // namespace station
