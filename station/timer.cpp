// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/timer.h"

namespace station {

void Timer::arm_at(std::uint64_t at_ns) {
  cancel();
  event_ = clock_.schedule_at(
      at_ns,
      [this] {
        event_ = 0;
        expired_();
      },
      this);
}

void Timer::cancel() {
  if (event_ != 0) clock_.cancel(event_);
  event_ = 0;
}

}  // namespace station
