// SPDX-License-Identifier: GPL-2.0-or-later
// The bench clock: the bench's own timeline in nanoseconds, with the devices' timers. It knows
// nothing of the wall clock: keeping pace with that is the pacer's job (station/pacer.h). A
// device's time is its timers (station/timer.h), the only things the clock runs.
#pragma once

#include <cstdint>
#include <optional>

#include "station/event_queue.h"

namespace station {

class Timer;

class BenchClock {
 public:
  std::uint64_t now_ns() const { return now_ns_; }

  // Ties in time go in the order these are taken: a timer takes one each time it is armed, and a
  // device that queues moments of its own behind one timer (a delay line) takes one for each as
  // it queues it, so they keep their place among the other timers.
  std::uint64_t take_order() { return next_order_++; }

  std::optional<std::uint64_t> next_event_ns() const {
    if (events_.next_ns() == EventQueue::kNever) return std::nullopt;
    return events_.next_ns();
  }
  // Timers run so far (what a stretch of bench time cost).
  std::uint64_t events_run() const { return events_run_; }

  // A timer is due by `target_ns`. Every port access asks, mostly with nothing due: inline.
  bool due_by(std::uint64_t target_ns) const { return target_ns >= events_.next_ns(); }
  // Runs the earliest timer if it is due by `target_ns`, the clock moved to its time first;
  // false when none is. Whoever moves the bench runs these in turn, then move_to.
  bool run_next_due(std::uint64_t target_ns) {
    if (events_.next_ns() > target_ns) return false;
    EventQueue::Entry& due = events_.take_next();
    if (due.due_ns > now_ns_) now_ns_ = due.due_ns;
    ++events_run_;
    due.expired();
    return true;
  }
  // Moves the clock on to `target_ns` (never back); only with nothing due by then.
  void move_to(std::uint64_t target_ns) {
    if (target_ns > now_ns_) now_ns_ = target_ns;
  }
  // The same for a `target_ns` known not to be behind (a bus cycle on): one store.
  void move_on_to(std::uint64_t target_ns) { now_ns_ = target_ns; }

 private:
  friend class Timer;
  // A moment already past is due now.
  void arm(EventQueue::Entry& entry, std::uint64_t at_ns, std::uint64_t order) {
    entry.due_ns = at_ns > now_ns_ ? at_ns : now_ns_;
    entry.order = order;
    events_.add(entry);
  }
  void disarm(EventQueue::Entry& entry) { events_.remove(entry); }

  std::uint64_t now_ns_ = 0;
  EventQueue events_;
  std::uint64_t next_order_ = 0;
  std::uint64_t events_run_ = 0;
};

}  // namespace station
