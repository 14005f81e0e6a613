// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/board_slot.h"

namespace sim {

void BoardSlot::cover(station::PortBus& bus) {
  bus_ = &bus;
  for (std::uint16_t port = kFirst; port <= kLast; ++port)
    behind_[port - kFirst] = bus.device_at(port);
  covering_ = bus.map(kFirst, kLast, *this);
}

std::uint8_t BoardSlot::read(std::uint16_t port) {
  station::PortDevice* behind = behind_[port - kFirst];
  const std::uint8_t value = behind ? behind->read(port) : station::PortBus::kOpenBus;
  reads_.note(value);
  if (reads_.answered) step_aside();
  return value;
}

void BoardSlot::write(std::uint16_t port, std::uint8_t value) {
  if (station::PortDevice* behind = behind_[port - kFirst]) behind->write(port, value);
}

void BoardSlot::step_aside() {
  // The bus has already found this device for the access under way; what it holds from now on
  // serves the next one.
  // A port another device has claimed since stays that device's.
  std::array<bool, kLast - kFirst + 1> held{};
  for (std::uint16_t port = kFirst; port <= kLast; ++port)
    held[port - kFirst] = bus_->device_at(port) == this;
  covering_.release();
  for (std::uint16_t port = kFirst; port <= kLast; ++port) {
    station::PortDevice* behind = behind_[port - kFirst];
    if (behind && held[port - kFirst]) handed_back_.push_back(bus_->map(port, port, *behind));
  }
}

}  // namespace sim
