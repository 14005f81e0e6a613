// SPDX-License-Identifier: GPL-2.0-or-later
// The bench clock: the bench's own timeline in nanoseconds, with the boards' timed events. It
// knows nothing of the wall clock: keeping pace with that is the pacer's job (station/pacer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "station/event_queue.h"

namespace station {

class BenchClock {
 public:
  using EventId = std::uint64_t;

  std::uint64_t now_ns() const { return now_ns_; }

  // `owner` (a device) can cancel every event it scheduled at once.
  EventId schedule_at(std::uint64_t at_ns, std::function<void()> action,
                      const void* owner = nullptr);
  EventId schedule_in(std::uint64_t after_ns, std::function<void()> action,
                      const void* owner = nullptr) {
    return schedule_at(now_ns_ + after_ns, std::move(action), owner);
  }
  // The same for a device's own events, without a std::function each.
  // Inline: every relay write schedules one. The earliest time is either the one kept or this.
  EventId schedule_at(std::uint64_t at_ns, EventQueue::Call call, const void* owner = nullptr) {
    const std::uint64_t at = at_ns > now_ns_ ? at_ns : now_ns_;
    const EventId id = events_.add(at, call, owner);
    if (at < next_due_ns_) next_due_ns_ = at;
    return id;
  }
  EventId schedule_in(std::uint64_t after_ns, EventQueue::Call call, const void* owner = nullptr) {
    return schedule_at(now_ns_ + after_ns, call, owner);
  }
  void cancel(EventId id);
  void cancel_owned_by(const void* owner);
  std::optional<std::uint64_t> next_event_ns() const;
  // Events run so far (what a stretch of bench time cost).
  std::uint64_t events_run() const { return events_run_; }

  // An event is due by `target_ns`. Every port access asks, mostly with nothing due: inline.
  bool due_by(std::uint64_t target_ns) const { return target_ns >= next_due_ns_; }
  // Runs the earliest event if it is due by `target_ns`, the clock moved to its time first;
  // false when none is.
  bool run_next_due(std::uint64_t target_ns) {
    if (next_due_ns_ > target_ns) return false;
    if (next_due_ns_ > now_ns_) now_ns_ = next_due_ns_;
    auto action = events_.take_next();
    next_due_ns_ = events_.next_ns();
    ++events_run_;
    action();
    next_due_ns_ = events_.next_ns();
    return true;
  }
  // Moves the clock on to `target_ns` (never back); only with nothing due by then.
  void move_to(std::uint64_t target_ns) {
    if (target_ns > now_ns_) now_ns_ = target_ns;
  }
  // The same for a `target_ns` known not to be behind (a bus cycle on): one store.
  void move_on_to(std::uint64_t target_ns) { now_ns_ = target_ns; }

  // Runs every event due up to `target_ns` in time order and leaves the clock there. A station
  // moves its bench with Station::advance_to instead, which takes interrupts after each event.
  void advance_to(std::uint64_t target_ns) {
    while (due_by(target_ns)) run_next_due(target_ns);
    move_to(target_ns);
  }
  void advance_by(std::uint64_t ns) { advance_to(now_ns_ + ns); }

 private:
  std::uint64_t now_ns_ = 0;
  EventQueue events_;
  // The earliest event's time, kept beside the queue for the inline due_by.
  std::uint64_t next_due_ns_ = EventQueue::kNever;
  std::uint64_t events_run_ = 0;
};

}  // namespace station
