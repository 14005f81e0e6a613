// SPDX-License-Identifier: GPL-2.0-or-later
// Taps on the bus: each sees the accesses at its ports, after the device, as long as it is on,
// whatever else taps the same ports or claims them meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "station/kept_trace.h"
#include "station/ports.h"

namespace {

using station::PortAccess;
// Puts taps on a bus that has no station around it and checks what each records and what the
// device still answers. A tap is on while the tapping returned by tap() or tap_all() is held, and
// claims on the same ports may come and go beneath it. The bus takes its times from a clock that
// the tests move by hand, so accesses made without a move in between carry the same time. The last
// test goes through KeptTrace, which keeps its own list of accesses.
constexpr auto R = PortAccess::Kind::read;
constexpr auto W = PortAccess::Kind::write;

class Register final : public station::PortDevice {
 public:
  explicit Register(std::uint8_t value) : value_(value) {}
  std::uint8_t read(std::uint16_t) override { return value_; }
  void write(std::uint16_t, std::uint8_t value) override { value_ = value; }

 private:
  std::uint8_t value_;
};

// A tap that writes down what it saw, with its name, into a log it shares with others.
class Named final : public station::PortTap {
 public:
  // The log is held by reference, so it must outlive the tap. Sharing one log between taps is what
  // makes their order visible.
  Named(std::string name, std::vector<std::pair<std::string, PortAccess>>& log)
      : name_(std::move(name)), log_(log) {}
  void record(PortAccess access) override { log_.emplace_back(name_, access); }

 private:
  std::string name_;
  std::vector<std::pair<std::string, PortAccess>>& log_;
};

// Seen only through the interface: the bus calls it as a PortTap.
class Counting : public station::PortTap {
 public:
  void record(PortAccess) override { ++count; }
  int count = 0;
};

// Each member is declared after what it refers to: the bus after the clock, and both taps after
// the log.
struct Bus {
  station::BenchClock clock;
  station::PortBus bus{clock};
  std::vector<std::pair<std::string, PortAccess>> log;
  Named a{"a", log};
  Named b{"b", log};
};

TEST(PortTap, TapsOnAPortSeeEachAccessAfterTheDeviceInTheOrderTheyWerePutOn) {
  Bus t;
  Register device(0x11);
  const station::PortMapping mapping = t.bus.map(0x300, 0x303, device);
  // `b` goes on first, so the expected order b, a can only come from the order of tapping. The two
  // ranges meet at 0x301 alone, where each access is logged twice.
  const station::PortTapping on_b = t.bus.tap(0x301, 0x302, t.b);
  const station::PortTapping on_a = t.bus.tap(0x300, 0x301, t.a);
  t.clock.move_to(1000);
  t.bus.write(0x301, 0x22);
  EXPECT_EQ(t.bus.read(0x301), 0x22) << "the write reached the device through both taps";
  t.clock.move_to(2000);
  EXPECT_EQ(t.bus.read(0x300), 0x22);
  EXPECT_EQ(t.bus.read(0x302), 0x22);
  EXPECT_EQ(t.bus.read(0x303), 0x22) << "an untapped port";
  using Log = std::vector<std::pair<std::string, PortAccess>>;
  EXPECT_EQ(t.log, (Log{{"b", {1000, W, 0x301, 0x22}},
                        {"a", {1000, W, 0x301, 0x22}},
                        {"b", {1000, R, 0x301, 0x22}},
                        {"a", {1000, R, 0x301, 0x22}},
                        {"a", {2000, R, 0x300, 0x22}},
                        {"b", {2000, R, 0x302, 0x22}}}));
}

TEST(PortTap, ATapTakenOffLeavesTheOthersOnItsPortsAndTheDeviceAsItWas) {
  Bus t;
  Register device(0x5A);
  const station::PortMapping mapping = t.bus.map(0x300, 0x300, device);
  station::PortTapping on_a = t.bus.tap(0x300, 0x300, t.a);
  station::PortTapping on_b = t.bus.tap_all(t.b);
  on_a.release();
  EXPECT_EQ(t.bus.read(0x300), 0x5A);
  on_b.release();
  EXPECT_EQ(t.bus.read(0x300), 0x5A);
  EXPECT_EQ(t.bus.read(0x3F0), station::PortBus::kOpenBus);
  // Three reads, but one entry: `a` was off before the first, and `b` before the other two.
  ASSERT_EQ(t.log.size(), 1u);
  EXPECT_EQ(t.log[0].first, "b");
  // Taken off in the other order.
  on_a = t.bus.tap(0x300, 0x300, t.a);
  // The later tap now comes off first, so that removal is checked from both ends of the order.
  on_b = t.bus.tap(0x300, 0x300, t.b);
  on_b.release();
  EXPECT_EQ(t.bus.read(0x300), 0x5A);
  on_a.release();
  EXPECT_EQ(t.bus.read(0x300), 0x5A);
  ASSERT_EQ(t.log.size(), 2u);
  EXPECT_EQ(t.log[1].first, "a");
}

TEST(PortTap, ATappedPortFollowsItsClaimsAndOpenBus) {
  Bus t;
  // Put on before any device claims the ports, so the tap has to work over open bus and then
  // follow each claim that comes later.
  const station::PortTapping on_a = t.bus.tap(0x300, 0x301, t.a);
  EXPECT_EQ(t.bus.read(0x300), station::PortBus::kOpenBus);
  Register first(0x01);
  Register second(0x02);
  {
    const station::PortMapping whole = t.bus.map(0x300, 0x301, first);
    const station::PortMapping over = t.bus.map(0x301, 0x301, second);
    EXPECT_EQ(t.bus.device_at(0x300), &first) << "the tap is in front, not the claim";
    EXPECT_EQ(t.bus.read(0x300), 0x01);
    EXPECT_EQ(t.bus.read(0x301), 0x02);
  }
  EXPECT_EQ(t.bus.device_at(0x301), nullptr);
  EXPECT_EQ(t.bus.read(0x301), station::PortBus::kOpenBus);
  std::vector<std::uint8_t> seen;
  for (const auto& [name, access] : t.log) seen.push_back(access.value);
  // One value for each of the four reads, in order: open bus, the first device, the second one
  // over it, and open bus once both claims are gone.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0xFF, 0x01, 0x02, 0xFF}));
}

TEST(PortTap, AMovedTappingKeepsTheTapOnUntilItGoes) {
  Bus t;
  Counting counting;
  station::PortTapping moved;
  {
    station::PortTapping first = t.bus.tap_all(static_cast<station::PortTap&>(counting));
    moved = std::move(first);
  }
  EXPECT_TRUE(moved.tapped());
  static_cast<void>(t.bus.read(0x80));
  // The tap must stay on through a move into a new object as well as through the assignment above.
  station::PortTapping again = std::move(moved);
  static_cast<void>(t.bus.read(0x80));
  // Assigning an empty tapping gives up the one held, so the third read goes uncounted and the
  // total is 2.
  again = station::PortTapping();
  static_cast<void>(t.bus.read(0x80));
  EXPECT_EQ(counting.count, 2);
}

TEST(PortTap, AKeptTraceKeepsWhatItSawUntilStopped) {
  station::BenchClock clock;
  station::PortBus bus(clock);
  Register device(0x33);
  const station::PortMapping mapping = bus.map(0x300, 0x300, device);
  station::KeptTrace kept(bus);
  bus.write(0x300, 0x44);
  clock.move_to(1000);
  static_cast<void>(bus.read(0x300));
  // Ends the recording but keeps the list: the read after it is missing below, while the two
  // earlier accesses can still be asked for.
  kept.stop();
  static_cast<void>(bus.read(0x300));
  EXPECT_EQ(kept.accesses(),
            (std::vector<PortAccess>{{0, W, 0x300, 0x44}, {1000, R, 0x300, 0x44}}));
}

}  // namespace
