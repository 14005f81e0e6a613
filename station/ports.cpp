// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/ports.h"

namespace station {

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  for (std::uint32_t port = first; port <= last; ++port)
    devices_[static_cast<std::uint16_t>(port)] = &device;
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t port = first; port <= last; ++port) devices_[port] = nullptr;
}

void PortBus::record(const PortAccess& access) {
  if (tracing_) trace_.push_back(access);
  if (sink_) sink_->record(access);
}

}  // namespace station
