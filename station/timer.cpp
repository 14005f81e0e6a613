// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/timer.h"

namespace station {

// Queues a one-shot call after dropping the earlier one. The callback clears event_ before running
// expired_, so a handler that arms again keeps its new event.
void Timer::arm_at(std::uint64_t at_ns) {
  cancel();
  const auto expire = [](void* context, std::uint32_t) {
    auto& timer = *static_cast<Timer*>(context);
    timer.event_ = 0;
    timer.expired_();
  };
  event_ = clock_.schedule_at(at_ns, EventQueue::Call{expire, this, 0}, this);
}

void Timer::cancel_armed() {
  clock_.cancel(event_);
  event_ = 0;
}

}  // namespace station
