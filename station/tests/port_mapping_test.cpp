// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "station/ports.h"

namespace {

// Checks who answers at a port while claims on the bus overlap, move and end. The mapping that
// map() returns holds the claim: releasing, overwriting or destroying it gives up the ports it
// still has. Register answers with one value at every port, so the value read tells which device
// was reached.
class Register final : public station::PortDevice {
 public:
  explicit Register(std::uint8_t value) : value_(value) {}
  std::uint8_t read(std::uint16_t) override { return value_; }
  void write(std::uint16_t, std::uint8_t value) override { value_ = value; }

 private:
  std::uint8_t value_;
};

TEST(PortMapping, PortsReadOpenBusOnceTheMappingGoesButNotThoseClaimedSince) {
  station::BenchClock clock;
  station::PortBus bus(clock);
  Register first(0x11), second(0x22);
  {
    const auto whole = bus.map(0x300, 0x303, first);
    const auto over = bus.map(0x302, 0x302, second);
    EXPECT_EQ(bus.read(0x301), 0x11);
    EXPECT_EQ(bus.read(0x302), 0x22);
    { const auto gone = bus.map(0x303, 0x304, second); }
    // The short claim had taken 0x303 from `first`. When it goes the port is open bus: the earlier
    // claim does not come back.
    EXPECT_EQ(bus.read(0x303), station::PortBus::kOpenBus);
    EXPECT_EQ(bus.read(0x304), station::PortBus::kOpenBus);
  }
  for (std::uint16_t port = 0x300; port <= 0x304; ++port)
    EXPECT_EQ(bus.read(port), station::PortBus::kOpenBus) << port;

  // The later claim outlives the earlier one's release.
  auto whole = bus.map(0x300, 0x303, first);
  const auto over = bus.map(0x302, 0x302, second);
  // Gives up only the ports that are still its own; 0x302 now belongs to the later claim and keeps
  // answering.
  whole.release();
  EXPECT_FALSE(whole.mapped());
  EXPECT_EQ(bus.read(0x301), station::PortBus::kOpenBus);
  EXPECT_EQ(bus.read(0x302), 0x22);
}

TEST(PortMapping, AMovedMappingIsGivenUpOnceByItsNewHolder) {
  station::BenchClock clock;
  station::PortBus bus(clock);
  Register device(0x5A);
  station::PortMapping held;
  EXPECT_FALSE(held.mapped());
  {
    auto mapping = bus.map(0x300, 0x300, device);
    // `mapping` is left empty, so its end at the close of this block must not take the port away.
    held = std::move(mapping);
  }
  EXPECT_TRUE(held.mapped());
  EXPECT_EQ(bus.read(0x300), 0x5A);
  // Taking another mapping gives up the one held.
  held = bus.map(0x301, 0x301, device);
  EXPECT_EQ(bus.read(0x300), station::PortBus::kOpenBus);
  EXPECT_EQ(bus.read(0x301), 0x5A);
}

}  // namespace
