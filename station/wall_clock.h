// SPDX-License-Identifier: GPL-2.0-or-later
// The wall clock that live mode keeps the bench in step with: the system's, or one a test moves.
#pragma once

#include <poll.h>

#include <cstdint>
#include <span>

namespace station {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Nanoseconds on a clock that never goes back.
  virtual std::uint64_t now_ns() const = 0;
  // Sleeps until `deadline_ns` on that clock; a signal may end the sleep early.
  virtual void sleep_until(std::uint64_t deadline_ns) const = 0;
  // The same sleep, ended early (true) as soon as one of `fds` is readable; their revents say
  // which. This one looks at them first, then sleeps without them: a test's clock needs no more.
  virtual bool sleep_or_wake(std::uint64_t deadline_ns, std::span<pollfd> fds) const;
};

// CLOCK_MONOTONIC.
const WallClock& system_wall_clock();

}  // namespace station
