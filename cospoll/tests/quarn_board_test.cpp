// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/quarn_board.h"
#include "station/tests/bench_time.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

using sim::QuarnBoard;
using sim::QuarnConfig;

constexpr std::uint16_t kPortA = 0x301, kLatchA = 0x303, kPortB = 0x305, kLatchB = 0x306,
                        kStatus = 0x307;

QuarnConfig quiet() {
  QuarnConfig config;
  config.activity.mean_interval_ms = 0;
  return config;
}

struct BoardOnClock {
  explicit BoardOnClock(const QuarnConfig& config) : board(config, clock) {}
  station::BenchClock clock;
  QuarnBoard board;
};

TEST(QuarnBoard, LatchCollectsEveryChangedBitUntilWritten) {
  BoardOnClock bench(quiet());
  auto& board = bench.board;
  board.source().change_inputs(0x01, 0x00);
  board.source().change_inputs(0x04, 0x80);
  board.source().change_inputs(0x01,
                               0x00);  // back again: the input reads as before, the latch keeps it
  EXPECT_EQ(board.read(kPortA), 0x04);
  EXPECT_EQ(board.read(kPortB), 0x80);
  EXPECT_EQ(board.read(kLatchA), 0x05);
  EXPECT_EQ(board.read(kLatchB), 0x80);
  // Reading leaves the latch as it is; writing any value clears that port's latch only.
  EXPECT_EQ(board.read(kLatchA), 0x05);
  board.write(kLatchA, 0xFF);
  EXPECT_EQ(board.read(kLatchA), 0x00);
  EXPECT_EQ(board.read(kLatchB), 0x80);
  board.source().change_inputs(0x10, 0x00);
  EXPECT_EQ(board.read(kLatchA), 0x10);
}

TEST(QuarnBoard, StatusBitStaysSetUntilStatusIsReadAfterTheLatchIsCleared) {
  BoardOnClock bench(quiet());
  auto& board = bench.board;
  EXPECT_EQ(board.read(kStatus), 0x00);
  board.source().change_inputs(0x20, 0x00);
  board.write(kLatchA, 0);
  EXPECT_EQ(board.read(kStatus), 0x01);  // the change was latched before the clear
  EXPECT_EQ(board.read(kStatus), 0x00);

  board.source().change_inputs(0x00, 0x02);
  EXPECT_EQ(board.read(kStatus), 0x02);
  EXPECT_EQ(board.read(kStatus), 0x02);  // latch B still holds the change
  board.write(kLatchB, 0);
  EXPECT_EQ(board.read(kStatus), 0x00);
}

TEST(QuarnBoard, RegistersTheProgramNeverTouchesAreOpenBus) {
  station::BenchClock bus_clock;  // the bus outlives the board's claims of its ports
  station::PortBus bus(bus_clock);
  BoardOnClock bench(quiet());
  bench.board.attach(bus);
  for (std::uint16_t port : {0x300, 0x302, 0x304}) EXPECT_EQ(bus.read(port), 0xFF) << port;
  bench.board.source().change_inputs(0x0F, 0xF0);
  EXPECT_EQ(bus.read(kPortA), 0x0F);
  EXPECT_EQ(bus.read(kPortB), 0xF0);
}

TEST(QuarnBoard, FaultsShowInTheRegistersTheyBreak) {
  struct Case {
    const char* name;
    sim::QuarnFaults faults;
    std::uint8_t latch_a, latch_b, status;
  };
  std::vector<Case> cases;
  cases.push_back({"healthy", {}, 0x03, 0x81, 0x03});
  cases.push_back({"latch A misses bit 0", {}, 0x02, 0x81, 0x03});
  cases.back().faults.ports[0].latch_misses = 0x01;
  cases.push_back({"latch B misses every changed bit", {}, 0x03, 0x00, 0x01});
  cases.back().faults.ports[1].latch_misses = 0x81;
  cases.push_back({"status A never sets", {}, 0x03, 0x81, 0x02});
  cases.back().faults.ports[0].status_never_sets = true;
  cases.push_back({"status B never sets", {}, 0x03, 0x81, 0x01});
  cases.back().faults.ports[1].status_never_sets = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuarnConfig config = quiet();
    config.faults = c.faults;
    BoardOnClock bench(config);
    bench.board.source().change_inputs(0x03, 0x81);
    EXPECT_EQ(bench.board.read(kPortA), 0x03);  // the inputs themselves are sound
    EXPECT_EQ(bench.board.read(kPortB), 0x81);
    EXPECT_EQ(bench.board.read(kLatchA), c.latch_a);
    EXPECT_EQ(bench.board.read(kLatchB), c.latch_b);
    EXPECT_EQ(bench.board.read(kStatus), c.status);
  }
}

TEST(QuarnBoard, GlitchingInputIsLatchedButNeverReadsChanged) {
  QuarnConfig config = quiet();
  config.initial_inputs = {0x55, 0xAA};
  config.faults.ports[1].glitches = 0x10;
  config.faults.glitch_interval_ms = 100;
  BoardOnClock bench(config);
  auto& board = bench.board;
  int pulses_seen = 0;
  for (int ms = 0; ms < 2000; ++ms) {
    station_test::run_clock_for(bench.clock, 1'000'000);
    ASSERT_EQ(board.read(kPortA), 0x55);
    ASSERT_EQ(board.read(kPortB), 0xAA);
    ASSERT_EQ(board.read(kLatchA), 0x00);
    const std::uint8_t latch = board.read(kLatchB);
    if (latch != 0) {
      ASSERT_EQ(latch, 0x10);
      EXPECT_EQ(board.read(kStatus), 0x02);
      board.write(kLatchB, 0);
      ++pulses_seen;
    }
  }
  EXPECT_GE(pulses_seen, 10);  // intervals of 50..150 ms
  EXPECT_EQ(static_cast<std::uint64_t>(pulses_seen), board.source().pulses_made());
}

// The inputs, sampled once a millisecond for `seconds` of bench time.
std::vector<std::uint16_t> activity(const QuarnConfig& config, int seconds) {
  BoardOnClock bench(config);
  std::vector<std::uint16_t> samples;
  for (int ms = 0; ms < seconds * 1000; ++ms) {
    station_test::run_clock_for(bench.clock, 1'000'000);
    samples.push_back(static_cast<std::uint16_t>(bench.board.chip().inputs(1) << 8 |
                                                 bench.board.chip().inputs(0)));
  }
  return samples;
}

TEST(QuarnBoard, DefaultActivityIsAFewChangesASecondOfOneOrSeveralBitsRepeatableFromTheSeed) {
  const QuarnConfig config;
  const auto samples = activity(config, 30);
  int changes = 0, single = 0, several = 0;
  std::uint16_t previous = 0;
  for (auto sample : samples) {
    const int flipped = std::popcount(static_cast<unsigned>(sample ^ previous));
    if (flipped) {
      ++changes;
      EXPECT_LE(flipped, config.activity.max_bits);
      (flipped == 1 ? single : several) += 1;
    }
    previous = sample;
  }
  // Intervals of 150..450 ms.
  EXPECT_GE(changes, 30 / 0.45);
  EXPECT_LE(changes, 30 / 0.15);
  EXPECT_GT(single, 0);
  EXPECT_GT(several, 0);
  // Both ports take part.
  std::uint16_t touched = 0;
  for (auto sample : samples) touched |= sample;
  EXPECT_NE(touched & 0x00FF, 0);
  EXPECT_NE(touched & 0xFF00, 0);

  EXPECT_EQ(activity(config, 5), std::vector(samples.begin(), samples.begin() + 5000));
  QuarnConfig other = config;
  other.activity.seed = 2;
  EXPECT_NE(activity(other, 5), std::vector(samples.begin(), samples.begin() + 5000));
}

// Polls as the monitor does, one bus cycle a register, and counts the polls in which the
// latches disagree with the change between two readings of the ports.
int mismatching_polls(bool between_polls) {
  QuarnConfig config;
  config.activity.mean_interval_ms = 1;
  config.activity.between_polls = between_polls;
  BoardOnClock bench(config);
  auto& board = bench.board;
  const auto access = [&](auto operation) {
    auto value = operation();
    station_test::run_clock_for(bench.clock, 1'000);
    return value;
  };
  const auto read = [&](std::uint16_t port) { return access([&] { return board.read(port); }); };
  const auto write = [&](std::uint16_t port) {
    access([&] {
      board.write(port, 0);
      return 0;
    });
  };
  std::uint8_t old_a = read(kPortA), old_b = read(kPortB);
  int mismatches = 0;
  for (int poll = 0; poll < 20'000; ++poll) {
    const std::uint8_t a = read(kPortA), b = read(kPortB);
    const std::uint8_t latch_a = read(kLatchA);
    write(kLatchA);
    const std::uint8_t latch_b = read(kLatchB);
    write(kLatchB);
    const std::uint8_t status = read(kStatus);
    const bool a_agrees = (a ^ old_a) == latch_a && (!(a ^ old_a) || (status & 1));
    const bool b_agrees = (b ^ old_b) == latch_b && (!(b ^ old_b) || (status & 2));
    if (!a_agrees || !b_agrees) ++mismatches;
    old_a = a;
    old_b = b;
  }
  EXPECT_GT(board.source().changes_made(), 100u);
  return mismatches;
}

TEST(QuarnBoard, SignalSourceWaitsForThePollToEnd) {
  EXPECT_EQ(mismatching_polls(true), 0);
  // Changes that land inside a poll are what the wait avoids.
  EXPECT_GT(mismatching_polls(false), 0);
}

TEST(QuarnBoard, ReadOfPortAWithoutStatusDoesNotHoldTheInputsForever) {
  QuarnConfig config;
  config.activity.mean_interval_ms = 1;
  BoardOnClock bench(config);
  bench.board.read(kPortA);
  station_test::run_clock_for(bench.clock, 10'000'000);
  EXPECT_GT(bench.board.source().changes_made(), 5u);
}

}  // namespace

namespace {

// A stall (a suspended run): bench time catches up with a minute of wall time in one step.
TEST(QuarnBoard, AStallCostsNoMoreEventsThanNoStall) {
  QuarnConfig config;
  config.activity.mean_interval_ms = 300;
  BoardOnClock bench(config);
  auto poll = [&bench] {
    bench.board.read(kPortA);
    bench.board.read(kStatus);
  };
  poll();
  station_test::run_clock_for(bench.clock,
                              1'000'000'000);  // a change lands in the gap and the next one waits
  const std::uint64_t changes = bench.board.source().changes_made();
  const std::uint64_t events = bench.clock.events_run();
  station_test::run_clock_for(bench.clock, 60'000'000'000);
  EXPECT_LT(bench.clock.events_run() - events, 10u);
  EXPECT_EQ(bench.board.source().changes_made(), changes);  // nobody polled: nothing more to see
  // The owed change lands right after the next poll ends.
  poll();
  station_test::run_clock_for(bench.clock, 2'000);
  EXPECT_EQ(bench.board.source().changes_made(), changes + 1);
}

// A change due while a poll that never reads status holds it waits for that poll to stop
// counting, without looking again at every bus cycle.
TEST(QuarnBoard, AChangeHeldByAPollWaitsForItsEndNotCycleByCycle) {
  QuarnConfig config;
  config.activity.mean_interval_ms = 1;
  BoardOnClock bench(config);
  const auto due = bench.clock.next_event_ns();
  ASSERT_TRUE(due.has_value());
  station_test::run_clock_to(bench.clock, *due - 10'000);
  bench.board.read(kPortA);
  const std::uint64_t events = bench.clock.events_run();
  station_test::run_clock_to(bench.clock, *due + 95'000);
  EXPECT_EQ(bench.board.source().changes_made(), 1u);
  EXPECT_LT(bench.clock.events_run() - events, 5u);
}

}  // namespace
