// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/ports.h"

#include <algorithm>
#include <cstring>

namespace station {

// Keeps two tables with an entry for each port: claims say which device holds it, routes say what
// an access calls first. Mapping and tapping change the claims or the tap list, then rebuild the
// affected routes, so reads and writes need no search. The move-only handles undo their change
// through the bus when released or destroyed.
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
  // A null bus marks an empty or moved-from handle, so releasing twice does nothing.
  if (bus_) bus_->unmap(first_, last_, *device_);
  bus_ = nullptr;
  device_ = nullptr;
}

PortTapping& PortTapping::operator=(PortTapping&& other) noexcept {
  if (this != &other) {
    release();
    bus_ = std::exchange(other.bus_, nullptr);
    id_ = other.id_;
  }
  return *this;
}

void PortTapping::release() {
  if (bus_) bus_->untap(id_);
  bus_ = nullptr;
}

PortBus::PortBus(const BenchClock& clock, PortDevice* unclaimed)
    : clock_(clock), unclaimed_(unclaimed ? unclaimed : &open_) {
  std::fill_n(routes_.get(), 65536, unclaimed_);
  std::fill_n(claims_.get(), 65536, unclaimed_);
}

PortMapping PortBus::map(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  // The earlier holder isn't remembered: if A holds 0x20-0x21 and B then claims 0x21, releasing B
  // leaves 0x21 unclaimed, while releasing A first frees only 0x20.
  std::fill(claims_.get() + first, claims_.get() + last + 1, &device);
  route(first, last);
  return PortMapping(*this, first, last, device);
}

void PortBus::unmap(std::uint16_t first, std::uint16_t last, const PortDevice& device) {
  // The counter is wider than a port number: at last = 0xFFFF a 16-bit one would wrap to 0 and
  // never end.
  for (std::uint32_t port = first; port <= last; ++port)
    if (claims_[port] == &device) claims_[port] = unclaimed_;
  route(first, last);
}

PortTapping PortBus::add_tap(std::uint16_t first, std::uint16_t last, PortTap& tap,
                             std::unique_ptr<PortDevice> alone) {
  taps_.push_back({&tap, first, last, ++last_tap_id_, std::move(alone)});
  route(first, last);
  return PortTapping(*this, last_tap_id_);
}

void PortBus::untap(std::uint64_t id) {
  const auto gone =
      std::find_if(taps_.begin(), taps_.end(), [id](const TapOn& on) { return on.id == id; });
  if (gone == taps_.end()) return;
  // Copied out because the erase invalidates the iterator, and the routes must be rebuilt after
  // it: until then they may point at the erased tap's own device.
  const std::uint16_t first = gone->first;
  const std::uint16_t last = gone->last;
  taps_.erase(gone);
  route(first, last);
}

void PortBus::route(std::uint16_t first, std::uint16_t last) {
  // With no tap anywhere each port's route is its claim.
  if (taps_.empty()) {
    std::memcpy(routes_.get() + first, claims_.get() + first,
                (std::size_t{last} - first + 1) * sizeof(PortDevice*));
    return;
  }
  for (std::uint32_t port = first; port <= last; ++port) {
    const TapOn* only = nullptr;
    PortDevice* route = claims_[port];
    for (const TapOn& on : taps_) {
      if (!on.covers(port)) continue;
      // With taps on 0x20-0x21 and 0x21-0x22, port 0x21 gets the shared device and the other two
      // their tap's own.
      route = only ? static_cast<PortDevice*>(&several_taps_) : on.alone.get();
      only = &on;
    }
    routes_[port] = route;
  }
}

// As OneTap: the clock stands still while the device answers.
std::uint8_t PortBus::SeveralTaps::read(std::uint16_t port) {
  // Goes through the claim, since the route of this port leads back here.
  const std::uint8_t value = bus_.claims_[port]->read(port);
  tell({bus_.clock_.now_ns(), PortAccess::Kind::read, port, value});
  return value;
}

void PortBus::SeveralTaps::write(std::uint16_t port, std::uint8_t value) {
  bus_.claims_[port]->write(port, value);
  tell({bus_.clock_.now_ns(), PortAccess::Kind::write, port, value});
}

void PortBus::SeveralTaps::tell(PortAccess access) const {
  for (const TapOn& on : bus_.taps_)
    if (on.covers(access.port)) on.tap->record(access);
}

}  // namespace station
