// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/quarn_signal_source.h"

#include <algorithm>

namespace sim {
namespace {

// A read of port A with no read of status after it stops counting as a poll after this long, so
// a program that never reads status does not hold the inputs still.
constexpr std::uint64_t kLongestPollNs = 100'000;
// A change due in the middle of a poll looks again this much later (one bus cycle).
constexpr std::uint64_t kPollRetryNs = 1'000;

}  // namespace

std::uint64_t QuarnSignalSource::Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t QuarnSignalSource::Random::between(std::uint64_t low, std::uint64_t high) {
  return low + next() % (high - low + 1);
}

QuarnSignalSource::QuarnSignalSource(const QuarnActivity& activity, const QuarnFaults& faults,
                                     std::array<std::uint8_t, 2> inputs, QuarnChip& chip,
                                     station::BenchClock& clock)
    : activity_(activity),
      glitches_{faults.ports[QuarnChip::kPortA].glitches, faults.ports[QuarnChip::kPortB].glitches},
      glitch_interval_ms_(faults.glitch_interval_ms),
      chip_(chip),
      clock_(clock),
      random_(activity.seed),
      levels_(inputs),
      change_timer_(clock, [this] { change_due(); }),
      pulse_timer_(clock, [this] { pulse_due(); }) {
  schedule_change();
  schedule_pulse();
}

bool QuarnSignalSource::polling() const {
  return poll_started_ns_ && clock_.now_ns() - *poll_started_ns_ < kLongestPollNs;
}

std::uint64_t QuarnSignalSource::interval_ns(std::uint32_t mean_ms) {
  const std::uint64_t mean_ns = std::uint64_t{mean_ms} * 1'000'000u;
  return random_.between(mean_ns / 2, mean_ns + mean_ns / 2);
}

void QuarnSignalSource::schedule_change() {
  if (activity_.mean_interval_ms == 0) return;
  change_timer_.arm_in(interval_ns(activity_.mean_interval_ms));
}

void QuarnSignalSource::schedule_pulse() {
  if (glitch_interval_ms_ == 0 || (!glitches_[0] && !glitches_[1])) return;
  pulse_timer_.arm_in(interval_ns(glitch_interval_ms_));
}

void QuarnSignalSource::change_due() {
  // One change per gap between polls (once someone polls the status): after a stall (a suspended
  // run, a loaded machine) the bench clock catches up in one step, and the changes it owes must
  // not all land in one gap.
  if (activity_.between_polls && (polling() || (status_polled_ && changed_since_poll_))) {
    if (!change_owed_since_ns_) change_owed_since_ns_ = clock_.now_ns();
    // Only the end of a poll can let it land: the status read (which wakes it), or a poll that
    // has gone on too long. No event is spent meanwhile, so a stall of any length costs nothing.
    if (!(status_polled_ && changed_since_poll_))
      wake_owed_change(*poll_started_ns_ + kLongestPollNs);
    return;
  }
  change_owed_since_ns_.reset();
  // Now one input, now several, anywhere on the two ports.
  const int low = std::clamp(activity_.min_bits, 1, 16);
  const int high = std::clamp(activity_.max_bits, low, 16);
  int count = static_cast<int>(random_.between(low, high));
  std::uint16_t flips = 0;
  while (count > 0) {
    const auto bit = static_cast<std::uint16_t>(1u << random_.between(0, 15));
    if (flips & bit) continue;
    flips = static_cast<std::uint16_t>(flips | bit);
    --count;
  }
  change_inputs(static_cast<std::uint8_t>(flips & 0xFF), static_cast<std::uint8_t>(flips >> 8));
  changed_since_poll_ = true;
  schedule_change();
}

// An owed change lands at the first retry, one bus cycle apart from when it was due, at or after
// `earliest_ns`: where looking again every cycle would have let it land.
void QuarnSignalSource::wake_owed_change(std::uint64_t earliest_ns) {
  const std::uint64_t due = *change_owed_since_ns_;
  const std::uint64_t cycles =
      earliest_ns <= due ? 1 : (earliest_ns - due + kPollRetryNs - 1) / kPollRetryNs;
  change_timer_.arm_at(due + cycles * kPollRetryNs);
}

void QuarnSignalSource::pulse_due() {
  if (activity_.between_polls && polling()) {
    pulse_timer_.arm_in(kPollRetryNs);
    return;
  }
  pulse_inputs(glitches_[QuarnChip::kPortA], glitches_[QuarnChip::kPortB]);
  schedule_pulse();
}

void QuarnSignalSource::change_inputs(std::uint8_t flip_a, std::uint8_t flip_b) {
  levels_[QuarnChip::kPortA] ^= flip_a;
  levels_[QuarnChip::kPortB] ^= flip_b;
  chip_.set_inputs(levels_[QuarnChip::kPortA], levels_[QuarnChip::kPortB]);
  ++changes_made_;
}

void QuarnSignalSource::pulse_inputs(std::uint8_t pulse_a, std::uint8_t pulse_b) {
  // Both edges fall between two bus cycles: no access comes between the two levels.
  chip_.set_inputs(static_cast<std::uint8_t>(levels_[QuarnChip::kPortA] ^ pulse_a),
                   static_cast<std::uint8_t>(levels_[QuarnChip::kPortB] ^ pulse_b));
  chip_.set_inputs(levels_[QuarnChip::kPortA], levels_[QuarnChip::kPortB]);
  ++pulses_made_;
}

}  // namespace sim
