// SPDX-License-Identifier: GPL-2.0-or-later
// The Quarn-16: two 8-bit ports of isolated inputs (A and B), a change-of-state latch per port and
// a status register, with the bench's signal source driving the inputs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulated_board.h"
#include "station/clock.h"
#include "station/ports.h"
#include "station/timer.h"

namespace sim {

// What the bench's signal source does to the isolated inputs.
struct QuarnActivity {
  // Mean bench time between two changes of the inputs (each interval is drawn from half to one
  // and a half times this); 0: the inputs never change.
  std::uint32_t mean_interval_ms = 300;
  // How many of the sixteen inputs (both ports) one change flips.
  int min_bits = 1;
  int max_bits = 4;
  std::uint64_t seed = 1;
  // The source changes the inputs only between polls (a poll: from a read of port A to the next
  // read of status). A change in the middle of a poll is seen half by it and half by the next one,
  // which shows as a mismatch on a sound board; false lets changes land anywhere.
  bool between_polls = true;
};

struct QuarnPortFaults {
  std::uint8_t latch_misses = 0;   // these bits never reach the port's COS latch
  bool status_never_sets = false;  // the port's bit in the status register stays 0
  // These inputs pulse now and then: a toggle and a toggle back within a few microseconds, too
  // short for any read of the port to see but not for the latch.
  std::uint8_t glitches = 0;
};

struct QuarnFaults {
  std::array<QuarnPortFaults, 2> ports{};  // [0] port A, [1] port B
  // Mean bench time between two pulses of the glitching inputs.
  std::uint32_t glitch_interval_ms = 500;

  bool any() const {
    for (const auto& port : ports)
      if (port.latch_misses || port.status_never_sets || port.glitches) return true;
    return false;
  }
};

struct QuarnConfig {
  std::uint16_t base = 0x300;
  std::array<std::uint8_t, 2> initial_inputs{0x00, 0x00};
  QuarnActivity activity;
  QuarnFaults faults;
};

class QuarnBoard final : public SimulatedBoard {
 public:
  static constexpr int kPortA = 0;
  static constexpr int kPortB = 1;

  // The registers, as offsets from the base address; base+0, +2 and +4 are not decoded.
  static constexpr std::uint16_t kPortAOffset = 1;   // read: inputs of port A
  static constexpr std::uint16_t kLatchAOffset = 3;  // read: port A's changes; write: clear them
  static constexpr std::uint16_t kPortBOffset = 5;   // read: inputs of port B
  static constexpr std::uint16_t kLatchBOffset = 6;  // read: port B's changes; write: clear them
  // read: bit n, port n has changed since the last read (held over a clear of its latch)
  static constexpr std::uint16_t kStatusOffset = 7;

  QuarnBoard(QuarnConfig config, station::BenchClock& clock);
  ~QuarnBoard() override;
  QuarnBoard(const QuarnBoard&) = delete;
  QuarnBoard& operator=(const QuarnBoard&) = delete;

  // Claims the board's registers on the bus: base+1, base+3, base+5, base+6, base+7.
  void attach(station::PortBus& bus) override;
  std::vector<std::string> panel_lines(const station::VirtualPic& pic) const override;

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // What the signal source does, also for tests: flips these inputs now, or pulses them.
  void change_inputs(std::uint8_t flip_a, std::uint8_t flip_b);
  void pulse_inputs(std::uint8_t pulse_a, std::uint8_t pulse_b);

  const QuarnConfig& config() const { return config_; }
  std::uint8_t inputs(int port) const { return inputs_[port]; }
  std::uint8_t latch(int port) const { return latches_[port]; }
  // What a read of the status register would return now.
  std::uint8_t status() const;
  // Changes and pulses the signal source has made so far.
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
  void update();

  QuarnConfig config_;
  station::BenchClock& clock_;
  Random random_;
  std::array<std::uint8_t, 2> inputs_{};
  std::array<std::uint8_t, 2> latches_{};
  std::array<std::uint8_t, 2> edges_{};  // input edges not yet latched
  // Set with a latched change and held until status is read, so a poll that clears the latches
  // before it reads status still sees the change there.
  std::array<bool, 2> status_held_{};
  std::optional<std::uint64_t> poll_started_ns_;
  bool changed_since_poll_ = false;
  bool status_polled_ = false;
  // When the change that is waiting for the end of a poll was due.
  std::optional<std::uint64_t> change_owed_since_ns_;
  station::Timer change_timer_;
  station::Timer pulse_timer_;
  std::uint64_t changes_made_ = 0;
  std::uint64_t pulses_made_ = 0;
  std::vector<station::PortMapping> ports_;  // last: given up before anything else goes
};

}  // namespace sim
