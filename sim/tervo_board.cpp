// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/tervo_board.h"

#include <bit>
#include <cmath>

namespace sim {

// One delay line per channel, each delivering to its own input.
template <std::size_t... Channel>
std::array<DelayLine, sizeof...(Channel)> TervoBoard::make_input_lines(
    std::index_sequence<Channel...>) {
  return {DelayLine(clock_, *this, static_cast<int>(Channel))...};
}

TervoBoard::TervoBoard(TervoConfig config, station::BenchClock& clock)
    : config_(std::move(config)),
      clock_(clock),
      irq_timer_(clock, [this] { irq_latency_over(); }),
      input_lines_(make_input_lines(std::make_index_sequence<16>())) {
  for (int relay = 0; relay < 16; ++relay) {
    const auto& faults = config_.faults.channels[relay];
    const auto bit = static_cast<std::uint16_t>(1u << relay);
    if (faults.relay_stuck_on) welded_ |= bit;
    if (faults.relay_dead) dead_ |= bit;
  }
  // A welded relay or a stuck input reads 1 from power-up; the change detector starts there too.
  for (int channel = 0; channel < channels(); ++channel) {
    const auto& faults = config_.faults.channels[channel];
    const int relay = wired_relay(channel);
    wired_relay_[channel] = relay;
    if (faults.input_dead) continue;
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    if (faults.input_stuck_on || (relay >= 0 && contact_closed(relay))) inputs_ |= bit;
    if (relay < 0 || faults.input_stuck_on) continue;
    wired_ |= bit;
    if (relay != channel) straight_wiring_ = false;
  }
  input_targets_ = inputs_seen_ = inputs_;
  work_out_response_times();
  irq_line_.select(config_.irq_jumper);
}

void TervoBoard::attach(station::PortBus& bus) {
  const std::uint16_t base = config_.base;
  ports_.clear();
  if (config_.model == TervoModel::tervo16) {
    ports_.push_back(bus.map(base + kRelaysLow, base + kChangeOfState, *this));
    ports_.push_back(bus.map(base + kRelaysHigh, base + kInputsHigh, *this));
  } else {
    ports_.push_back(bus.map(base + kRelaysLow, base + kTtlInputs, *this));
  }
}

std::uint8_t TervoBoard::read(std::uint16_t port) {
  switch (port - config_.base) {
    case kInputsLow:
      return static_cast<std::uint8_t>(inputs_ & 0xFF);
    case kChangeOfState:
      return cos_latched_ ? 0x01 : 0x00;
    case kTtlInputs:  // mapped on the Tervo-8 only
      return ttl_value();
    case kInputsHigh:  // mapped on the Tervo-16 only
      return static_cast<std::uint8_t>(inputs_ >> 8);
    default:
      return station::PortBus::kOpenBus;  // the relay registers are write-only
  }
}

void TervoBoard::write(std::uint16_t port, std::uint8_t value) {
  switch (port - config_.base) {
    case kRelaysLow:
      relays_ = static_cast<std::uint16_t>((relays_ & 0xFF00) | value);
      break;
    case kRelaysHigh:  // mapped on the Tervo-16 only
      relays_ = static_cast<std::uint16_t>((relays_ & 0x00FF) | (value << 8));
      break;
    case kInputsLow:
      // Both boards take a write of their input register as the interrupt acknowledge.
      cos_latched_ = false;
      break;
    case kChangeOfState:
      // Resets the change-of-state logic: the Tervo-8's acknowledge, the Tervo-16's start-up.
      cos_latched_ = false;
      break;
    default:
      return;  // the TTL and the upper input registers are read-only
  }
  update();
}

bool TervoBoard::contact_closed(int relay) const {
  const auto& faults = config_.faults.channels[relay];
  if (faults.relay_stuck_on) return true;
  if (faults.relay_dead) return false;
  return (relays_ >> relay) & 1;
}

int TervoBoard::wired_relay(int channel) const {
  const auto plugged = [this](int n) { return (config_.connectors >> (n / 8)) & 1; };
  if (config_.cable == TervoCable::none || !plugged(channel)) return -1;
  const int relay = config_.input_from[channel];
  return relay >= 0 && plugged(relay) ? relay : -1;
}

std::uint16_t TervoBoard::contacts() const {
  return static_cast<std::uint16_t>(closed_contacts() & ((1u << channels()) - 1));
}

std::uint16_t TervoBoard::input_targets() const {
  const std::uint16_t closed = closed_contacts();
  if (straight_wiring_) return static_cast<std::uint16_t>(closed & wired_);
  std::uint16_t targets = 0;
  for (int channel = 0; channel < channels(); ++channel)
    if (((wired_ >> channel) & 1) && ((closed >> wired_relay_[channel]) & 1))
      targets = static_cast<std::uint16_t>(targets | (1u << channel));
  return targets;
}

void TervoBoard::work_out_response_times() {
  for (int channel = 0; channel < channels(); ++channel) {
    const auto& faults = config_.faults.channels[channel];
    double us = config_.timings.response_us;
    if (config_.filters_installed && !faults.filter_missing)
      us *= faults.filter_factor.value_or(config_.timings.filter_factor);
    us += config_.timings.relay_settle_us;
    response_ns_[channel] = static_cast<std::uint64_t>(std::llround(us * 1000.0));
  }
}

void TervoBoard::arrived(int channel, bool level) {
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << channel);
  inputs_ = static_cast<std::uint16_t>(level ? (inputs_ | bit) : (inputs_ & ~bit));
  update();
}

void TervoBoard::irq_latency_over() {
  irq_latency_over_ = true;
  update();
}

// Every register write, timer and operator action ends here, and the outputs follow from the
// state: the inputs set moving towards their contacts, the change detector, the interrupt output.
void TervoBoard::update() {
  const std::uint16_t targets = input_targets();
  // Each input that must move gets on its way, in channel order.
  for (auto moving = static_cast<std::uint16_t>((targets ^ input_targets_) & wired_); moving != 0;
       moving = static_cast<std::uint16_t>(moving & (moving - 1))) {
    const int channel = std::countr_zero(moving);
    input_lines_[channel].send((targets >> channel) & 1, response_ns_[channel]);
  }
  // An input that follows no relay stays where it started (off, or stuck on).
  input_targets_ = static_cast<std::uint16_t>((input_targets_ & ~wired_) | targets);

  if (inputs_ != inputs_seen_) {
    inputs_seen_ = inputs_;
    if (!cos_latched_ && !config_.faults.no_interrupt) {
      cos_latched_ = true;
      irq_latency_over_ = false;
      irq_timer_.arm_in(std::uint64_t{config_.timings.irq_latency_us} * 1000u);
    }
  }
  if (!cos_latched_) {
    irq_latency_over_ = false;
    irq_timer_.cancel();
  }
  irq_line_.set(cos_latched_ && irq_latency_over_);
}

void TervoBoard::set_filters(bool installed) {
  config_.filters_installed = installed;
  work_out_response_times();
  update();
}

void TervoBoard::set_irq_jumper(std::optional<int> line) {
  config_.irq_jumper = line;
  irq_line_.select(line);
  update();
}

std::uint8_t TervoBoard::ttl_value() const {
  if (config_.ttl_pattern.empty()) return 0;
  const std::uint64_t period_ns = std::uint64_t{config_.ttl_period_ms} * 1'000'000u;
  const std::uint64_t step = period_ns ? clock_.now_ns() / period_ns : 0;
  return config_.ttl_pattern[step % config_.ttl_pattern.size()];
}

}  // namespace sim
