#include "station/ports.h"

namespace station {

void PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  for (std::uint32_t port = first; port <= last; ++port)
    devices_[static_cast<std::uint16_t>(port)] = &device;
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last) {
  for (std::uint32_t port = first; port <= last; ++port)
    devices_.erase(static_cast<std::uint16_t>(port));
}

PortDevice* PortBus::device_at(std::uint16_t port) const {
  auto found = devices_.find(port);
  return found == devices_.end() ? nullptr : found->second;
}

std::uint8_t PortBus::read(std::uint16_t port, std::uint64_t now_ns) {
  PortDevice* device = device_at(port);
  std::uint8_t value = device ? device->read(port) : kOpenBus;
  if (tracing_) trace_.push_back({now_ns, PortAccess::Kind::read, port, value});
  if (sink_) sink_->record({now_ns, PortAccess::Kind::read, port, value});
  return value;
}

void PortBus::write(std::uint16_t port, std::uint8_t value, std::uint64_t now_ns) {
  if (tracing_) trace_.push_back({now_ns, PortAccess::Kind::write, port, value});
  if (sink_) sink_->record({now_ns, PortAccess::Kind::write, port, value});
  if (PortDevice* device = device_at(port)) device->write(port, value);
}

}  // namespace station
