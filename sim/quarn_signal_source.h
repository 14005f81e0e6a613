// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's signal source on a Quarn-16's inputs: changes of one or several inputs at random
// moments on the bench clock's timers, and the pulses of glitching inputs, each driven into the
// chip through its inputs. It watches the program's polls to change the inputs between them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/quarn_chip.h"
#include "sim/quarn_config.h"
#include "station/clock.h"
#include "station/timer.h"

namespace sim {

class QuarnSignalSource {
 public:
  // Drives `chip` (which must outlive it) from `inputs`, the levels the chip powered up with.
  QuarnSignalSource(const QuarnActivity& activity, const QuarnFaults& faults,
                    std::array<std::uint8_t, 2> inputs, QuarnChip& chip,
                    station::BenchClock& clock);
  QuarnSignalSource(const QuarnSignalSource&) = delete;
  QuarnSignalSource& operator=(const QuarnSignalSource&) = delete;

  // The program's polls, as the bench sees them on the bus: a poll begins with a read of port A
  // and ends with a read of status. Inline: every poll makes both.
  void poll_began() { poll_started_ns_ = clock_.now_ns(); }
  void poll_ended() {
    poll_started_ns_.reset();
    changed_since_poll_ = false;
    status_polled_ = true;
    if (change_owed_since_ns_) wake_owed_change(clock_.now_ns() + 1);
  }

  // What the source does, also for tests: flips these inputs now, or pulses them (a toggle and
  // a toggle back between two bus cycles: a read of the port sees nothing, the latch the edges).
  void change_inputs(std::uint8_t flip_a, std::uint8_t flip_b);
  void pulse_inputs(std::uint8_t pulse_a, std::uint8_t pulse_b);

  // Changes and pulses made so far.
  std::uint64_t changes_made() const { return changes_made_; }
  std::uint64_t pulses_made() const { return pulses_made_; }

 private:
  // Random numbers the same on every machine and library: splitmix64.
  class Random {
   public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [low, high].
    std::uint64_t between(std::uint64_t low, std::uint64_t high);

   private:
    std::uint64_t state_;
  };

  bool polling() const;
  std::uint64_t interval_ns(std::uint32_t mean_ms);
  void schedule_change();
  void schedule_pulse();
  void change_due();
  void wake_owed_change(std::uint64_t earliest_ns);
  void pulse_due();

  QuarnActivity activity_;
  std::array<std::uint8_t, 2> glitches_;  // per port, the inputs that pulse
  std::uint32_t glitch_interval_ms_;
  QuarnChip& chip_;
  station::BenchClock& clock_;
  Random random_;
  std::array<std::uint8_t, 2> levels_;  // what the source drives the inputs to
  std::optional<std::uint64_t> poll_started_ns_;
  bool changed_since_poll_ = false;
  bool status_polled_ = false;
  // When the change that is waiting for the end of a poll was due.
  std::optional<std::uint64_t> change_owed_since_ns_;
  station::Timer change_timer_;
  station::Timer pulse_timer_;
  std::uint64_t changes_made_ = 0;
  std::uint64_t pulses_made_ = 0;
};

}  // namespace sim
