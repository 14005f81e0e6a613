// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/clock.h"

#include <algorithm>

namespace station {

// Schedules and cancels events on the bench's timeline. Each change to the queue is followed by a
// refresh of next_due_ns_, so next_event_ns answers from that stored time alone. A moment already
// past is scheduled for now.
BenchClock::EventId BenchClock::schedule_at(std::uint64_t at_ns, std::function<void()> action,
                                            const void* owner) {
  const EventId id = events_.add(std::max(at_ns, now_ns_), std::move(action), owner);
  next_due_ns_ = events_.next_ns();
  return id;
}

void BenchClock::cancel(EventId id) {
  events_.cancel(id);
  next_due_ns_ = events_.next_ns();
}

void BenchClock::cancel_owned_by(const void* owner) {
  events_.cancel_owned_by(owner);
  next_due_ns_ = events_.next_ns();
}

std::optional<std::uint64_t> BenchClock::next_event_ns() const {
  if (next_due_ns_ == EventQueue::kNever) return std::nullopt;
  return next_due_ns_;
}

}  // namespace station
