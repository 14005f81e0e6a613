// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/tervo_board.h"

#include <cmath>

namespace sim {

TervoBoard::TervoBoard(TervoConfig config, station::BenchClock& clock, station::VirtualPic& pic)
    : config_(std::move(config)), clock_(clock), pic_(pic) {
  // A welded relay or a stuck input reads 1 from power-up; the change detector starts there too.
  for (int channel = 0; channel < channels(); ++channel) {
    const auto& faults = config_.faults.channels[channel];
    const int relay = wired_relay(channel);
    if (faults.input_dead) continue;
    if (faults.input_stuck_on || (relay >= 0 && contact_closed(relay)))
      inputs_ = static_cast<std::uint16_t>(inputs_ | (1u << channel));
  }
  input_targets_ = inputs_seen_ = inputs_;
  for (int channel = 0; channel < channels(); ++channel) {
    const int relay = wired_relay(channel);
    const auto& faults = config_.faults.channels[channel];
    if (relay < 0 || faults.input_dead || faults.input_stuck_on) continue;
    bank_channels_[relay / 8].push_back({channel, relay});
  }
  set_irq_jumper(config_.irq_jumper);
}

TervoBoard::~TervoBoard() {
  clock_.cancel_owned_by(this);
  if (driven_line_) pic_.set_irq(*driven_line_, false);
}

void TervoBoard::attach(station::PortBus& bus) {
  const std::uint16_t base = config_.base;
  ports_.clear();
  if (config_.model == TervoModel::tervo16) {
    ports_.push_back(bus.map(base + 0, base + 2, *this));
    ports_.push_back(bus.map(base + 4, base + 5, *this));
  } else {
    ports_.push_back(bus.map(base + 0, base + 3, *this));
  }
}

std::uint8_t TervoBoard::read(std::uint16_t port) {
  switch (port - config_.base) {
    case 1:
      return static_cast<std::uint8_t>(inputs_ & 0xFF);
    case 2:
      return cos_latched_ ? 0x01 : 0x00;
    case 3:
      return ttl_value();
    case 5:
      return static_cast<std::uint8_t>(inputs_ >> 8);
    default:
      return station::PortBus::kOpenBus;  // the relay registers are write-only
  }
}

void TervoBoard::write(std::uint16_t port, std::uint8_t value) {
  switch (port - config_.base) {
    case 0:
      relays_ = static_cast<std::uint16_t>((relays_ & 0xFF00) | value);
      relays_written(0);
      break;
    case 4:
      relays_ = static_cast<std::uint16_t>((relays_ & 0x00FF) | (value << 8));
      relays_written(1);
      break;
    case 1:
      // Both boards take a write of their input register as the interrupt acknowledge.
      cos_latched_ = false;
      update();
      break;
    case 2:
      // Resets the change-of-state logic: the Tervo-8's acknowledge, the Tervo-16's start-up.
      cos_latched_ = false;
      update();
      break;
    default:
      break;
  }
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
  std::uint16_t closed = 0;
  for (int relay = 0; relay < channels(); ++relay)
    if (contact_closed(relay)) closed = static_cast<std::uint16_t>(closed | (1u << relay));
  return closed;
}

void TervoBoard::relays_written(int bank) {
  for (const auto& wiring : bank_channels_[bank]) {
    // Named copies, not a structured binding: the lambda below captures the channel.
    const int channel = wiring.channel;
    const int relay = wiring.relay;
    const bool level = contact_closed(relay);
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << channel);
    if (((input_targets_ & bit) != 0) == level) continue;
    input_targets_ =
        static_cast<std::uint16_t>(level ? (input_targets_ | bit) : (input_targets_ & ~bit));
    clock_.schedule_in(
        response_ns(channel), [this, channel, level] { input_settled(channel, level); }, this);
  }
}

std::uint64_t TervoBoard::response_ns(int channel) const {
  const auto& faults = config_.faults.channels[channel];
  double us = config_.timings.response_us;
  if (config_.filters_installed && !faults.filter_missing)
    us *= faults.filter_factor.value_or(config_.timings.filter_factor);
  us += config_.timings.relay_settle_us;
  return static_cast<std::uint64_t>(std::llround(us * 1000.0));
}

void TervoBoard::input_settled(int channel, bool level) {
  const std::uint16_t bit = static_cast<std::uint16_t>(1u << channel);
  inputs_ = static_cast<std::uint16_t>(level ? (inputs_ | bit) : (inputs_ & ~bit));
  update();
}

// Every register write and every timer ends here: the change detector and the interrupt output.
void TervoBoard::update() {
  if (inputs_ != inputs_seen_) {
    inputs_seen_ = inputs_;
    if (!cos_latched_ && !config_.faults.no_interrupt) {
      cos_latched_ = true;
      if (irq_event_) clock_.cancel(*irq_event_);
      irq_event_ = clock_.schedule_in(
          std::uint64_t{config_.timings.irq_latency_us} * 1000u,
          [this] {
            irq_event_.reset();
            irq_output_ = cos_latched_;
            drive_irq_line();
          },
          this);
    }
  }
  if (!cos_latched_ && irq_output_) {
    irq_output_ = false;
    drive_irq_line();
  }
  if (!cos_latched_ && irq_event_) {
    clock_.cancel(*irq_event_);
    irq_event_.reset();
  }
}

void TervoBoard::drive_irq_line() {
  if (driven_line_) pic_.set_irq(*driven_line_, irq_output_);
}

void TervoBoard::set_filters(bool installed) {
  config_.filters_installed = installed;
}

void TervoBoard::set_irq_jumper(std::optional<int> line) {
  if (driven_line_) pic_.set_irq(*driven_line_, false);
  config_.irq_jumper = line;
  driven_line_ = line;
  drive_irq_line();
}

std::uint8_t TervoBoard::ttl_value() const {
  if (config_.ttl_pattern.empty()) return 0;
  const std::uint64_t period_ns = std::uint64_t{config_.ttl_period_ms} * 1'000'000u;
  const std::uint64_t step = period_ns ? clock_.now_ns() / period_ns : 0;
  return config_.ttl_pattern[step % config_.ttl_pattern.size()];
}

}  // namespace sim
