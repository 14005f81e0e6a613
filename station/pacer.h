// SPDX-License-Identifier: GPL-2.0-or-later
// Waiting on the wall clock: how bench time keeps pace with it, and the one wait that sleeps to a
// deadline while it watches the key's and the interrupt sources' descriptors.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "station/spin_window.h"
#include "station/wall_clock.h"

namespace station {

enum class Pace {
  // Bench time only: nothing waits on the wall clock.
  fast,
  // Bench time never runs behind the wall clock, nor more than about kLeadNs ahead of it.
  live,
  // Bench time is the wall clock (the real board): a port access takes the time it really takes.
  wall,
};

// The pace as the run's report and recording name it: "fast", "live" or "wall".
const char* pace_name(Pace pace);

class Pacer {
 public:
  // How far a live bench may run ahead of the wall clock: a poll loop runs this far, then sleeps.
  static constexpr std::uint64_t kLeadNs = 1'000'000;

  // What a wait watches besides the clock. Only a key wait watches the key: a key typed ahead
  // would end every other wait at once, over and over.
  enum class Watch { sources, key_and_sources };
  enum class Woke { deadline, descriptor, signal };
  // How a wait meets its deadline: exactly (never before and within microseconds: it sleeps up
  // to the spin window, then spins), or by sleeping alone (a pace that needs no exactness; it
  // may end a little after).
  enum class Finish { exact, sleep };

  explicit Pacer(Pace pace, const WallClock& wall = system_wall_clock());

  Pace pace() const { return pace_; }
  // Bench time follows the wall clock (live or wall pace).
  bool live() const { return pace_ != Pace::fast; }
  // The wall clock on the bench's scale: 0 when the pacer began.
  std::uint64_t wall_ns() const { return wall_.now_ns() - origin_ns_; }

  // The key source's descriptor (-1: it has none).
  void set_key_fd(int fd);
  bool has_key_fd() const { return has_key_fd_; }
  // An interrupt source's descriptor; sources are numbered in the order they are added.
  void add_source_fd(int fd);
  // After a wait or a look that saw a descriptor: which were readable.
  bool key_ready() const { return has_key_fd_ && fds_.front().revents != 0; }
  bool source_ready(std::size_t source) const { return sources()[source].revents != 0; }

  // Waits until the wall clock reaches bench time `deadline_ns`, or a watched descriptor is
  // readable, or an exit signal is pending. Fast pace: the deadline, at once.
  Woke wait_until(std::uint64_t deadline_ns, Finish finish, Watch watch = Watch::sources);
  // Waits at most `timeout_ns` of wall time, whatever the pace (a key wait with no end in sight).
  Woke wait_for(std::uint64_t timeout_ns, Watch watch);
  // Looks at the sources' descriptors without waiting: true when one is readable.
  bool look_at_sources();

  std::uint64_t spin_window_ns() const { return spin_.window_ns(); }

 private:
  Woke wait_wall(std::uint64_t deadline_wall_ns, Finish finish, Watch watch);
  std::span<pollfd> watched(Watch watch);
  std::span<const pollfd> sources() const {
    return std::span<const pollfd>(fds_).subspan(has_key_fd_ ? 1 : 0);
  }

  Pace pace_;
  const WallClock& wall_;
  std::uint64_t origin_ns_;
  SpinWindow spin_;
  // The key's descriptor first (when it has one), then the sources'.
  std::vector<pollfd> fds_;
  bool has_key_fd_ = false;
};

}  // namespace station
