// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/ports.h"

namespace station {

PortMapping& PortMapping::operator=(PortMapping&& other) noexcept {
  if (this != &other) {
    release();
    bus_ = std::exchange(other.bus_, nullptr);
    device_ = std::exchange(other.device_, nullptr);
    first_ = other.first_;
    last_ = other.last_;
  }
  return *this;
}

void PortMapping::release() {
  if (bus_) bus_->unmap(first_, last_, *device_);
  bus_ = nullptr;
  device_ = nullptr;
}

PortMapping PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  for (std::uint32_t port = first; port <= last; ++port)
    devices_[static_cast<std::uint16_t>(port)] = &device;
  return PortMapping(*this, first, last, device);
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last, const PortDevice& device) {
  for (std::uint32_t port = first; port <= last; ++port)
    if (devices_[port] == &device) devices_[port] = nullptr;
}

void PortBus::keep(const PortAccess& access) {
  trace_.push_back(access);
}

}  // namespace station
