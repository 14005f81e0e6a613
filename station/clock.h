// SPDX-License-Identifier: GPL-2.0-or-later
// The bench clock: the bench's own timeline in nanoseconds, with the boards' timed events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "station/event_queue.h"
#include "station/spin_window.h"
#include "station/wall_clock.h"

namespace station {

class BenchClock {
 public:
  // fast: bench time only, nothing waits on the wall clock. live: `delay` also waits on the
  // wall clock, and bench time never runs behind it.
  enum class Mode { fast, live };
  using EventId = std::uint64_t;

  explicit BenchClock(Mode mode, const WallClock& wall = system_wall_clock());

  Mode mode() const { return mode_; }
  bool live() const { return mode_ == Mode::live; }
  std::uint64_t now_ns() const { return now_ns_; }

  // `owner` (a device) can cancel every event it scheduled at once.
  EventId schedule_at(std::uint64_t at_ns, std::function<void()> action,
                      const void* owner = nullptr);
  EventId schedule_in(std::uint64_t after_ns, std::function<void()> action,
                      const void* owner = nullptr) {
    return schedule_at(now_ns_ + after_ns, std::move(action), owner);
  }
  void cancel(EventId id);
  void cancel_owned_by(const void* owner);
  std::optional<std::uint64_t> next_event_ns() const;
  // Events run so far (what a stretch of bench time cost).
  std::uint64_t events_run() const { return events_run_; }

  // Runs every event due up to `target_ns` in time order (each followed by the after-event hook,
  // where the station takes interrupts), and leaves the clock at target_ns; a signal (see
  // set_interrupted) may end it early, at the last event run. Every port access comes here,
  // mostly with nothing due: that case stays inline.
  void advance_to(std::uint64_t target_ns) {
    if (target_ns < next_due_ns_) {
      if (target_ns > now_ns_) now_ns_ = target_ns;
      return;
    }
    run_due(target_ns);
  }
  void advance_by(std::uint64_t ns) { advance_to(now_ns_ + ns); }

  // Live mode: waits on the wall clock through every event up to target_ns, so each happens at
  // its own moment, and ends at target_ns. Fast mode: the same as advance_to.
  void run_until(std::uint64_t target_ns);

  // Live mode: moves bench time up to the wall clock if it has fallen behind.
  void catch_up_with_wall();
  std::uint64_t wall_elapsed_ns() const;

  void set_after_event(std::function<void()> hook) { after_event_ = std::move(hook); }
  // Asked while waiting on the wall clock; true ends the wait early (a signal arrived).
  void set_interrupted(std::function<bool()> check) { interrupted_ = std::move(check); }

  // Descriptors that wake a wall-clock wait when readable (interrupt sources): `woke` runs then,
  // and the wait goes on to its deadline.
  void set_wake_fds(std::vector<int> fds, std::function<void()> woke) {
    wake_fds_ = std::move(fds);
    woke_ = std::move(woke);
  }

  // Waits until the wall clock reaches bench time `at_ns`, never less and within microseconds:
  // sleeps to a spin window before it, then spins. The window follows how late this machine's
  // kernel wakes a sleep (see SpinWindow).
  void wait_wall_until(std::uint64_t at_ns);
  // Waits until the wall clock reaches bench time `at_ns` by sleeping alone: a pace that needs
  // no exactness (a poll loop that ran ahead), so it may end a little after.
  void sleep_wall_until(std::uint64_t at_ns);
  std::uint64_t spin_window_ns() const { return spin_.window_ns(); }

 private:
  Mode mode_;
  std::uint64_t now_ns_ = 0;
  const WallClock& wall_;
  std::uint64_t wall_origin_ns_;
  EventQueue events_;
  // The earliest event's time, kept beside the queue for the inline path of advance_to.
  std::uint64_t next_due_ns_ = EventQueue::kNever;
  SpinWindow spin_;
  std::uint64_t events_run_ = 0;
  std::function<void()> after_event_;
  std::function<bool()> interrupted_;
  std::vector<int> wake_fds_;
  std::function<void()> woke_;

  void run_due(std::uint64_t target_ns);
  void wait_wall(std::uint64_t at_ns, bool exact);
  // Sleeps at most `ns` (0: only looks), ending early when a wake descriptor is readable.
  bool sleep_or_wake(std::uint64_t ns);
};

}  // namespace station
