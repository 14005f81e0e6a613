// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/pacer.h"

#include <sys/prctl.h>

#include "station/exit_signal.h"

namespace station {

const char* pace_name(Pace pace) {
  switch (pace) {
    case Pace::fast:
      return "fast";
    case Pace::live:
      return "live";
    case Pace::wall:
      return "wall";
  }
  return "fast";
}

Pacer::Pacer(Pace pace, const WallClock& wall)
    : pace_(pace), wall_(wall), origin_ns_(wall.now_ns()) {
  // Without this the kernel may wake a sleep up to 50 us late.
  if (live()) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// The key's entry stays at the front, where key_ready() and sources() expect it. The old one is
// erased while has_key_fd_ still tells of it, so the sources keep their numbers.
void Pacer::set_key_fd(int fd) {
  if (has_key_fd_) fds_.erase(fds_.begin());
  has_key_fd_ = fd >= 0;
  if (has_key_fd_) fds_.insert(fds_.begin(), {fd, POLLIN, 0});
}

void Pacer::add_source_fd(int fd) {
  fds_.push_back({fd, POLLIN, 0});
}

std::span<pollfd> Pacer::watched(Watch watch) {
  // Clears the key's entry too, even when it is not watched: a wait that ends before any poll must
  // not leave old readiness for key_ready() or source_ready().
  for (auto& fd : fds_) fd.revents = 0;
  std::span<pollfd> all(fds_);
  return watch == Watch::key_and_sources ? all : all.subspan(has_key_fd_ ? 1 : 0);
}

Pacer::Woke Pacer::wait_until(std::uint64_t deadline_ns, Finish finish, Watch watch) {
  if (!live()) return Woke::deadline;
  return wait_wall(origin_ns_ + deadline_ns, finish, watch);
}

Pacer::Woke Pacer::wait_for(std::uint64_t timeout_ns, Watch watch) {
  return wait_wall(wall_.now_ns() + timeout_ns, Finish::sleep, watch);
}

bool Pacer::look_at_sources() {
  const auto fds = watched(Watch::sources);
  return !fds.empty() && poll(fds.data(), fds.size(), 0) > 0;
}

Pacer::Woke Pacer::wait_wall(std::uint64_t deadline, Finish finish, Watch watch) {
  const auto fds = watched(watch);
  for (;;) {
    const std::uint64_t now = wall_.now_ns();
    // Tested before the signal, so a deadline already past is reported as such even with an exit
    // signal pending.
    if (now >= deadline) return Woke::deadline;
    if (pending_exit_signal != 0) return Woke::signal;
    const std::uint64_t spin_ns = finish == Finish::exact ? spin_.window_ns() : 0;
    // With 100 us left and a 60 us window, the wait sleeps 40 us, then spins here, still seeing
    // exit signals but not descriptors.
    if (deadline - now <= spin_ns) continue;
    const std::uint64_t wake = deadline - spin_ns;
    if (wall_.sleep_or_wake(wake, fds)) return Woke::descriptor;
    // Every sleep that ran its course says how late this kernel wakes us.
    const std::uint64_t woke_at = wall_.now_ns();
    // A sleep ended early has no lateness, and the unsigned difference would wrap to a huge one.
    if (woke_at >= wake) spin_.record(woke_at - wake);
  }
}

}  // namespace station
