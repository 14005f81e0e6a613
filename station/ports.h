// SPDX-License-Identifier: GPL-2.0-or-later
// The I/O port bus: devices claim ports; an unclaimed port reads 0xFF and ignores writes. Taps
// watch the accesses at the ports they are put on; an access to a port nothing taps goes
// straight to its device.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "station/clock.h"

namespace station {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read(std::uint16_t port) = 0;
  virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

struct PortAccess {
  enum class Kind : char { read = 'R', write = 'W' };
  std::uint64_t time_ns;
  Kind kind;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

// Sees every access at the ports it taps, once the device has answered it (the value read or
// written), timed at its start on the bench clock: the --trace file, the records of a run, the
// trace the tests keep in memory.
class PortTap {
 public:
  virtual ~PortTap() = default;
  // By value: the access comes in two registers.
  virtual void record(PortAccess access) = 0;
};

class PortBus;

// A device's claim of ports first..last on a bus, given up when the mapping goes: the ports it
// still holds read open bus again. Ports another device has claimed since are left to it.
class [[nodiscard]] PortMapping {
 public:
  PortMapping() = default;
  PortMapping(PortMapping&& other) noexcept { *this = std::move(other); }
  PortMapping& operator=(PortMapping&& other) noexcept;
  ~PortMapping() { release(); }

  void release();
  bool mapped() const { return bus_ != nullptr; }

 private:
  friend class PortBus;
  PortMapping(PortBus& bus, std::uint16_t first, std::uint16_t last, PortDevice& device)
      : bus_(&bus), device_(&device), first_(first), last_(last) {}

  PortBus* bus_ = nullptr;
  PortDevice* device_ = nullptr;
  std::uint16_t first_ = 0;
  std::uint16_t last_ = 0;
};

// A tap on ports first..last of a bus, taken off when the tapping goes.
class [[nodiscard]] PortTapping {
 public:
  PortTapping() = default;
  PortTapping(PortTapping&& other) noexcept { *this = std::move(other); }
  PortTapping& operator=(PortTapping&& other) noexcept;
  ~PortTapping() { release(); }

  void release();
  bool tapped() const { return bus_ != nullptr; }

 private:
  friend class PortBus;
  PortTapping(PortBus& bus, std::uint64_t id) : bus_(&bus), id_(id) {}

  PortBus* bus_ = nullptr;
  std::uint64_t id_ = 0;
};

class PortBus {
 public:
  static constexpr std::uint8_t kOpenBus = 0xFF;

  // Accesses are timed by `clock` (for the taps), which must outlive the bus. A port no device
  // claims answers `unclaimed` (it outlives the bus), or reads kOpenBus and ignores writes when
  // there is none.
  explicit PortBus(const BenchClock& clock, PortDevice* unclaimed = nullptr);
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Claims ports first..last (inclusive) for `device` while the mapping lasts; a later claim of a
  // port replaces an earlier. The bus must outlive the mapping.
  PortMapping map(std::uint16_t first, std::uint16_t last, PortDevice& device);
  // Puts `tap` on ports first..last while the tapping lasts; taps on one port see each access in
  // the order they were put on. The bus must outlive the tapping, the tap the tapping. A port
  // with this tap alone calls it directly, as the class it is (inline when that class is final).
  template <class Tap>
  PortTapping tap(std::uint16_t first, std::uint16_t last, Tap& tap) {
    return add_tap(first, last, tap, std::make_unique<OneTap<Tap>>(*this, tap));
  }
  template <class Tap>
  PortTapping tap_all(Tap& tap) {
    return this->tap(0x0000, 0xFFFF, tap);
  }

  // One access each: one call through the port's route.
  std::uint8_t read(std::uint16_t port) { return routes_[port]->read(port); }
  void write(std::uint16_t port, std::uint8_t value) { routes_[port]->write(port, value); }

  // The device that holds `port` now (the bus's own for an unclaimed port); nullptr: open bus.
  PortDevice* device_at(std::uint16_t port) const {
    return claims_[port] == &open_ ? nullptr : claims_[port];
  }

 private:
  friend class PortMapping;
  friend class PortTapping;

  // What an unclaimed port answers.
  class OpenBus final : public PortDevice {
   public:
    std::uint8_t read(std::uint16_t) override { return kOpenBus; }
    void write(std::uint16_t, std::uint8_t) override {}
  };
  // In front of a port that one tap watches: the access goes to the port's device, then to the
  // tap.
  template <class Tap>
  class OneTap final : public PortDevice {
   public:
    OneTap(PortBus& bus, Tap& tap) : clock_(bus.clock_), claims_(bus.claims_.get()), tap_(tap) {}
    // The bench clock stands still while a device answers (the station moves it on after the
    // access), so its time after the device is the access's start.
    std::uint8_t read(std::uint16_t port) override {
      const std::uint8_t value = claims_[port]->read(port);
      tap_.record({clock_.now_ns(), PortAccess::Kind::read, port, value});
      return value;
    }
    void write(std::uint16_t port, std::uint8_t value) override {
      claims_[port]->write(port, value);
      tap_.record({clock_.now_ns(), PortAccess::Kind::write, port, value});
    }

   private:
    const BenchClock& clock_;
    PortDevice* const* claims_;
    Tap& tap_;
  };
  // In front of a port that several taps watch: the same, to each tap in the order they came.
  class SeveralTaps final : public PortDevice {
   public:
    explicit SeveralTaps(PortBus& bus) : bus_(bus) {}
    std::uint8_t read(std::uint16_t port) override;
    void write(std::uint16_t port, std::uint8_t value) override;

   private:
    void tell(PortAccess access) const;
    PortBus& bus_;
  };
  struct TapOn {
    PortTap* tap;
    std::uint16_t first;
    std::uint16_t last;
    std::uint64_t id;
    // Its own place in front of the ports only it watches (on the heap: the list moves).
    std::unique_ptr<PortDevice> alone;
    bool covers(std::uint32_t port) const { return port >= first && port <= last; }
  };

  void unmap(std::uint16_t first, std::uint16_t last, const PortDevice& device);
  PortTapping add_tap(std::uint16_t first, std::uint16_t last, PortTap& tap,
                      std::unique_ptr<PortDevice> alone);
  void untap(std::uint64_t id);
  // Sets the routes of ports first..last from their claims and taps: the one place they are made.
  void route(std::uint16_t first, std::uint16_t last);

  const BenchClock& clock_;
  OpenBus open_;
  PortDevice* const unclaimed_;  // what a port answers while no device claims it
  SeveralTaps several_taps_{*this};
  std::vector<TapOn> taps_;
  std::uint64_t last_tap_id_ = 0;
  // One entry per port each: an access finds its route without a search. An unclaimed port's
  // claim is unclaimed_.
  // (Filled by the constructor, not zeroed first: every run makes a bus.)
  std::unique_ptr<PortDevice*[]> routes_ = std::make_unique_for_overwrite<PortDevice*[]>(65536);
  std::unique_ptr<PortDevice*[]> claims_ = std::make_unique_for_overwrite<PortDevice*[]>(65536);
};

}  // namespace station
