// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/clock.h"

#include <algorithm>

namespace station {

BenchClock::EventId BenchClock::schedule_at(std::uint64_t at_ns, std::function<void()> action,
                                            const void* owner) {
  const EventId id = events_.add(std::max(at_ns, now_ns_), std::move(action), owner);
  next_due_ns_ = events_.next_ns();
  return id;
}

BenchClock::EventId BenchClock::schedule_at(std::uint64_t at_ns, EventQueue::Call call,
                                            const void* owner) {
  const EventId id = events_.add(std::max(at_ns, now_ns_), call, owner);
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

bool BenchClock::run_next_due(std::uint64_t target_ns) {
  if (next_due_ns_ > target_ns) return false;
  now_ns_ = std::max(now_ns_, next_due_ns_);
  auto action = events_.take_next();
  next_due_ns_ = events_.next_ns();
  ++events_run_;
  action();
  next_due_ns_ = events_.next_ns();
  return true;
}

}  // namespace station
