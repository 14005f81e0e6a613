// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "sim/tervo_board.h"
#include "station/tests/bench_time.h"

namespace {

using sim::TervoBoard;
using sim::TervoConfig;

// Checks the simulated Tervo boards' faults by writing relay registers, letting simulated time
// pass and reading the input registers back. Nothing changes on the inputs unless the clock is run
// between the write and the read. Each test sets its faults in a TervoConfig first and then builds
// a Board from it. The clock counts nanoseconds, and this is one millisecond of it.
constexpr std::uint64_t kMs = 1'000'000;

// A Tervo-16 on its own bus-less bench: the relay registers are written directly.
struct Board {
  explicit Board(TervoConfig config = {}) : board(config, clock) {
    board.interrupt_line().wire_to(pic);
  }

  // Writes both relay registers and lets every input settle.
  std::uint16_t loop_back(std::uint16_t pattern) {
    // Channels 0 to 7 are at 0x300 and 8 to 15 at 0x304, with their inputs one address higher. The
    // pattern 0x1234 goes out as 0x34 and 0x12.
    board.write(0x300, static_cast<std::uint8_t>(pattern & 0xFF));
    board.write(0x304, static_cast<std::uint8_t>(pattern >> 8));
    station_test::run_clock_for(clock, 10 * kMs);
    return static_cast<std::uint16_t>(board.read(0x305) << 8 | board.read(0x301));
  }

  // Members are built in the order they are declared, so the clock must stay above the board,
  // whose constructor is given it.
  station::BenchClock clock;
  station::VirtualPic pic;
  TervoBoard board;
};

TEST(TervoFaults, EachFaultChangesOnlyItsOwnChannel) {
  // The pattern must let the fault show: a stuck channel needs zeros around it, a dead one needs
  // ones. With relay 9 dead, 0xFFFF loses 0x0200 and reads 0xFDFF. With inputs 4 and 5 swapped,
  // relay 4 (0x0010) shows on input 5 (0x0020).
  const struct {
    const char* what;
    void (*apply)(TervoConfig&);
    std::uint16_t pattern;
    std::uint16_t reads;
  } cases[] = {
      {"healthy", [](TervoConfig&) {}, 0x1234, 0x1234},
      {"relay stuck on", [](TervoConfig& c) { c.faults.channels[3].relay_stuck_on = true; }, 0x0000,
       0x0008},
      {"relay dead", [](TervoConfig& c) { c.faults.channels[9].relay_dead = true; }, 0xFFFF,
       0xFDFF},
      {"input dead", [](TervoConfig& c) { c.faults.channels[12].input_dead = true; }, 0xFFFF,
       0xEFFF},
      {"input stuck on", [](TervoConfig& c) { c.faults.channels[6].input_stuck_on = true; }, 0x0000,
       0x0040},
      {"crossed", [](TervoConfig& c) { std::swap(c.input_from[4], c.input_from[5]); }, 0x0010,
       0x0020},
      {"crossed across the connectors",
       [](TervoConfig& c) { std::swap(c.input_from[1], c.input_from[14]); }, 0x4000, 0x0002},
      {"cable on P1 only", [](TervoConfig& c) { c.connectors = 0b01; }, 0xFFFF, 0x00FF},
      {"no cable", [](TervoConfig& c) { c.cable = sim::TervoCable::none; }, 0xFFFF, 0x0000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new configuration for each case, so that faults do not add up.
    TervoConfig config;
    c.apply(config);
    Board bench(config);
    EXPECT_EQ(bench.loop_back(c.pattern), c.reads);
  }
}

TEST(TervoFaults, StuckInputsAndWeldedRelaysReadOneFromPowerUp) {
  TervoConfig config;
  config.faults.channels[2].relay_stuck_on = true;
  config.faults.channels[11].input_stuck_on = true;
  Board bench(config);
  EXPECT_EQ(bench.board.read(0x301), 0x04);
  // Channel 11 is bit 3 of the upper input register, hence 0x08.
  EXPECT_EQ(bench.board.read(0x305), 0x08);
  // Nothing changed, so nothing is latched for the interrupt.
  EXPECT_EQ(bench.board.read(0x302), 0x00);
}

// Time from a relay write until the input follows, in microseconds.
std::uint64_t response_us(Board& bench, int channel) {
  const std::uint16_t port = channel < 8 ? 0x300 : 0x304;
  const std::uint16_t input = channel < 8 ? 0x301 : 0x305;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (channel % 8));
  bench.board.write(port, 0);
  // Starts from an input that has settled at 0, also behind the slowest filter used here, which
  // takes about 6 of these 50 ms.
  station_test::run_clock_for(bench.clock, 50 * kMs);
  bench.board.write(port, bit);
  // The wait that follows has no time limit and compares the whole byte, so the channel must be
  // able to follow its relay and the others of its port must read 0.
  std::uint64_t start = bench.clock.now_ns();
  while (bench.board.read(input) != bit) station_test::run_clock_for(bench.clock, 1000);
  return (bench.clock.now_ns() - start) / 1000;
}

TEST(TervoFaults, FilterFaultsChangeOnlyTheirChannelsResponse) {
  TervoConfig config;
  config.timings.relay_settle_us = 100;
  config.faults.channels[5].filter_missing = true;
  config.faults.channels[10].filter_factor = 20.0;
  Board bench(config);
  EXPECT_EQ(response_us(bench, 4), 400u);  // settle 100 + response 300
  // With the filters off, a missing one makes no difference yet.
  EXPECT_EQ(response_us(bench, 5), 400u);
  bench.board.set_filters(true);
  EXPECT_EQ(response_us(bench, 4), 1600u);  // 100 + 300 x 5
  EXPECT_EQ(response_us(bench, 5), 400u);
  EXPECT_EQ(response_us(bench, 10), 6100u);  // 100 + 300 x 20
}

TEST(TervoFaults, NoInterruptLeavesTheLineLowWhileInputsStillFollow) {
  for (bool dead : {false, true}) {
    SCOPED_TRACE(dead ? "no interrupt" : "healthy");
    TervoConfig config;
    config.irq_jumper = 5;
    config.faults.no_interrupt = dead;
    Board bench(config);
    bench.pic.write(0x21, 0x00);  // every line unmasked
    EXPECT_EQ(bench.loop_back(0x0001), 0x0001);
    EXPECT_EQ(bench.board.interrupt_output(), !dead);
    EXPECT_EQ(bench.pic.pending(), !dead);
  }
}

}  // namespace
