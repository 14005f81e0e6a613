// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/quarn_board.h"

#include <algorithm>

namespace sim {
namespace {

// A read of port A with no read of status after it stops counting as a poll after this long, so
// a program that never reads status does not hold the inputs still.
constexpr std::uint64_t kLongestPollNs = 100'000;
// A change due in the middle of a poll looks again this much later (one bus cycle).
constexpr std::uint64_t kPollRetryNs = 1'000;

}  // namespace

std::uint64_t QuarnBoard::Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t QuarnBoard::Random::between(std::uint64_t low, std::uint64_t high) {
  return low + next() % (high - low + 1);
}

QuarnBoard::QuarnBoard(QuarnConfig config, station::BenchClock& clock)
    : config_(std::move(config)),
      clock_(clock),
      random_(config_.activity.seed),
      // Each timer, as each write, ends in update().
      change_timer_(clock,
                    [this] {
                      change_due();
                      update();
                    }),
      pulse_timer_(clock, [this] {
        pulse_due();
        update();
      }) {
  inputs_ = config_.initial_inputs;
  schedule_change();
  schedule_pulse();
}

QuarnBoard::~QuarnBoard() = default;

void QuarnBoard::attach(station::PortBus& bus) {
  const std::uint16_t base = config_.base;
  ports_.clear();
  ports_.push_back(bus.map(base + kPortAOffset, base + kPortAOffset, *this));
  ports_.push_back(bus.map(base + kLatchAOffset, base + kLatchAOffset, *this));
  ports_.push_back(
      bus.map(base + kPortBOffset, base + kStatusOffset, *this));  // B, latch B, status
}

std::uint8_t QuarnBoard::read(std::uint16_t port) {
  switch (port - config_.base) {
    case kPortAOffset:  // the first read of a poll
      poll_started_ns_ = clock_.now_ns();
      return inputs_[kPortA];
    case kLatchAOffset:
      return latches_[kPortA];
    case kPortBOffset:
      return inputs_[kPortB];
    case kLatchBOffset:
      return latches_[kPortB];
    case kStatusOffset: {  // the read that ends a poll, and clears what it reports
      const std::uint8_t value = status();
      status_held_ = {false, false};
      poll_started_ns_.reset();
      changed_since_poll_ = false;
      status_polled_ = true;
      if (change_owed_since_ns_) wake_owed_change(clock_.now_ns() + 1);
      return value;
    }
    default:
      return station::PortBus::kOpenBus;  // not decoded
  }
}

void QuarnBoard::write(std::uint16_t port, std::uint8_t /*value*/) {
  // Any write clears the latch: it then collects the changes from this moment on.
  switch (port - config_.base) {
    case kLatchAOffset:
      latches_[kPortA] = 0;
      break;
    case kLatchBOffset:
      latches_[kPortB] = 0;
      break;
    default:
      return;  // the inputs and status are read-only
  }
  update();
}

std::uint8_t QuarnBoard::status() const {
  std::uint8_t value = 0;
  for (int port : {kPortA, kPortB}) {
    const bool change = status_held_[port] || latches_[port] != 0;
    if (change && !config_.faults.ports[port].status_never_sets)
      value = static_cast<std::uint8_t>(value | (1u << port));
  }
  return value;
}

bool QuarnBoard::polling() const {
  return poll_started_ns_ && clock_.now_ns() - *poll_started_ns_ < kLongestPollNs;
}

std::uint64_t QuarnBoard::interval_ns(std::uint32_t mean_ms) {
  const std::uint64_t mean_ns = std::uint64_t{mean_ms} * 1'000'000u;
  return random_.between(mean_ns / 2, mean_ns + mean_ns / 2);
}

void QuarnBoard::schedule_change() {
  if (config_.activity.mean_interval_ms == 0) return;
  change_timer_.arm_in(interval_ns(config_.activity.mean_interval_ms));
}

void QuarnBoard::schedule_pulse() {
  const auto& faults = config_.faults;
  if (faults.glitch_interval_ms == 0 || (!faults.ports[0].glitches && !faults.ports[1].glitches))
    return;
  pulse_timer_.arm_in(interval_ns(faults.glitch_interval_ms));
}

void QuarnBoard::change_due() {
  // One change per gap between polls (once someone polls the status): after a stall (a suspended
  // run, a loaded machine) the bench clock catches up in one step, and the changes it owes must
  // not all land in one gap.
  if (config_.activity.between_polls && (polling() || (status_polled_ && changed_since_poll_))) {
    if (!change_owed_since_ns_) change_owed_since_ns_ = clock_.now_ns();
    // Only the end of a poll can let it land: the status read (which wakes it), or a poll that
    // has gone on too long. No event is spent meanwhile, so a stall of any length costs nothing.
    if (!(status_polled_ && changed_since_poll_))
      wake_owed_change(*poll_started_ns_ + kLongestPollNs);
    return;
  }
  change_owed_since_ns_.reset();
  // Now one input, now several, anywhere on the two ports.
  const int low = std::clamp(config_.activity.min_bits, 1, 16);
  const int high = std::clamp(config_.activity.max_bits, low, 16);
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
void QuarnBoard::wake_owed_change(std::uint64_t earliest_ns) {
  const std::uint64_t due = *change_owed_since_ns_;
  const std::uint64_t cycles =
      earliest_ns <= due ? 1 : (earliest_ns - due + kPollRetryNs - 1) / kPollRetryNs;
  change_timer_.arm_at(due + cycles * kPollRetryNs);
}

void QuarnBoard::pulse_due() {
  if (config_.activity.between_polls && polling()) {
    pulse_timer_.arm_in(kPollRetryNs);
    return;
  }
  pulse_inputs(config_.faults.ports[kPortA].glitches, config_.faults.ports[kPortB].glitches);
  schedule_pulse();
}

void QuarnBoard::change_inputs(std::uint8_t flip_a, std::uint8_t flip_b) {
  inputs_[kPortA] ^= flip_a;
  inputs_[kPortB] ^= flip_b;
  edges_[kPortA] |= flip_a;
  edges_[kPortB] |= flip_b;
  ++changes_made_;
  update();
}

void QuarnBoard::pulse_inputs(std::uint8_t pulse_a, std::uint8_t pulse_b) {
  // Both edges of the pulse fall between two bus cycles: the port reads as before, and the
  // latch has seen the input move.
  edges_[kPortA] |= pulse_a;
  edges_[kPortB] |= pulse_b;
  ++pulses_made_;
  update();
}

// Every write, timer and input change ends here: the edges seen on the inputs go into the
// latches, and a latched change into the status register.
void QuarnBoard::update() {
  for (int port : {kPortA, kPortB}) {
    const auto latched =
        static_cast<std::uint8_t>(edges_[port] & ~config_.faults.ports[port].latch_misses);
    edges_[port] = 0;
    latches_[port] = static_cast<std::uint8_t>(latches_[port] | latched);
    if (latched) status_held_[port] = true;
  }
}

}  // namespace sim
