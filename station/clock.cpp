// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/clock.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

namespace station {
namespace {}  // namespace

BenchClock::BenchClock(Mode mode, const WallClock& wall)
    : mode_(mode), wall_(wall), wall_origin_ns_(wall.now_ns()) {
  // Without this the kernel may wake a sleep up to 50 us late.
  if (mode_ == Mode::live) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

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

void BenchClock::run_due(std::uint64_t target_ns) {
  // However many events a long step owes (bench time catching up after a stall), a signal ends
  // it within a few thousand: the run then ends at its next boundary.
  constexpr std::uint64_t kEventsBetweenSignalChecks = 4096;
  while (events_.next_ns() <= target_ns) {
    if (++events_run_ % kEventsBetweenSignalChecks == 0 && interrupted_ && interrupted_()) {
      next_due_ns_ = events_.next_ns();
      return;
    }
    now_ns_ = std::max(now_ns_, events_.next_ns());
    auto action = events_.take_next();
    next_due_ns_ = events_.next_ns();
    action();
    if (after_event_) after_event_();
  }
  next_due_ns_ = events_.next_ns();
  now_ns_ = std::max(now_ns_, target_ns);
}

void BenchClock::run_until(std::uint64_t target_ns) {
  if (mode_ == Mode::live) {
    for (auto next = next_event_ns(); next && *next <= target_ns; next = next_event_ns()) {
      wait_wall_until(*next);
      advance_to(*next);
    }
    wait_wall_until(target_ns);
  }
  advance_to(target_ns);
}

std::uint64_t BenchClock::wall_elapsed_ns() const {
  return wall_.now_ns() - wall_origin_ns_;
}

void BenchClock::catch_up_with_wall() {
  if (mode_ != Mode::live) return;
  advance_to(std::max(now_ns_, wall_elapsed_ns()));
}

void BenchClock::wait_wall_until(std::uint64_t at_ns) {
  wait_wall(at_ns, true);
}

void BenchClock::sleep_wall_until(std::uint64_t at_ns) {
  wait_wall(at_ns, false);
}

void BenchClock::wait_wall(std::uint64_t at_ns, bool exact) {
  const std::uint64_t deadline = wall_origin_ns_ + at_ns;
  for (;;) {
    const std::uint64_t now = wall_.now_ns();
    if (now >= deadline) return;
    if (interrupted_ && interrupted_()) return;
    const std::uint64_t spin_ns = exact ? spin_.window_ns() : 0;
    if (deadline - now <= spin_ns) continue;
    const std::uint64_t wake = deadline - spin_ns;
    if (!wake_fds_.empty()) {
      if (sleep_or_wake(wake - now)) {
        if (woke_) woke_();
        continue;
      }
    } else {
      wall_.sleep_until(wake);
    }
    // Every sleep that ran its course says how late this kernel wakes us.
    const std::uint64_t woke_at = wall_.now_ns();
    if (woke_at >= wake) spin_.record(woke_at - wake);
  }
}

bool BenchClock::sleep_or_wake(std::uint64_t ns) {
  std::vector<pollfd> fds;
  fds.reserve(wake_fds_.size());
  for (int fd : wake_fds_) fds.push_back({fd, POLLIN, 0});
  timespec timeout{static_cast<time_t>(ns / 1'000'000'000u),
                   static_cast<long>(ns % 1'000'000'000u)};
  return ppoll(fds.data(), fds.size(), &timeout, nullptr) > 0;
}

}  // namespace station
