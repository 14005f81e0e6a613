#include "station/clock.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>

namespace station {
namespace {

constexpr std::uint64_t kSpinNs = 200'000;

}  // namespace

BenchClock::BenchClock(Mode mode, const WallClock& wall)
    : mode_(mode), wall_(wall), wall_origin_ns_(wall.now_ns()) {
  // Without this the kernel may wake a sleep up to 50 us late.
  if (mode_ == Mode::live) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

BenchClock::EventId BenchClock::schedule_at(std::uint64_t at_ns, std::function<void()> action) {
  EventId id = next_id_++;
  at_ns = std::max(at_ns, now_ns_);
  events_.emplace(std::make_pair(at_ns, id), std::move(action));
  event_times_.emplace(id, at_ns);
  return id;
}

void BenchClock::cancel(EventId id) {
  auto found = event_times_.find(id);
  if (found == event_times_.end()) return;
  events_.erase({found->second, id});
  event_times_.erase(found);
}

std::optional<std::uint64_t> BenchClock::next_event_ns() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first.first;
}

void BenchClock::advance_to(std::uint64_t target_ns) {
  // However many events a long step owes (bench time catching up after a stall), a signal ends
  // it within a few thousand: the run then ends at its next boundary.
  constexpr std::uint64_t kEventsBetweenSignalChecks = 4096;
  while (!events_.empty()) {
    auto first = events_.begin();
    auto [at_ns, id] = first->first;
    if (at_ns > target_ns) break;
    if (++events_run_ % kEventsBetweenSignalChecks == 0 && interrupted_ && interrupted_()) return;
    now_ns_ = std::max(now_ns_, at_ns);
    auto action = std::move(first->second);
    events_.erase(first);
    event_times_.erase(id);
    action();
    if (after_event_) after_event_();
  }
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
  const std::uint64_t deadline = wall_origin_ns_ + at_ns;
  for (;;) {
    std::uint64_t now = wall_.now_ns();
    if (now >= deadline) return;
    if (interrupted_ && interrupted_()) return;
    const std::uint64_t sleep_ns = deadline - now > kSpinNs ? deadline - kSpinNs - now : 0;
    if (!wake_fds_.empty()) {
      if (sleep_or_wake(sleep_ns) && woke_) woke_();
    } else if (sleep_ns > 0) {
      wall_.sleep_until(deadline - kSpinNs);
    }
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
