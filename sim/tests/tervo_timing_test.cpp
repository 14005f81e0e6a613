// SPDX-License-Identifier: GPL-2.0-or-later
// The Tervo board against the bench clock: each timing edge looked at a nanosecond before it and
// at it, as the program's port reads would see it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "sim/tervo_board.h"
#include "station/tests/bench_time.h"

namespace {

using sim::TervoBoard;
using sim::TervoConfig;

constexpr std::uint64_t kUs = 1'000;
constexpr int kIrq = 5;

// A Tervo-16 whose interrupt output drives IRQ 5 of an unmasked controller; its registers are
// read and written directly.
struct Bench {
  explicit Bench(TervoConfig config = with_jumper()) : board(config, clock) {
    board.interrupt_line().wire_to(pic);
    pic.write(0x21, 0x00);
  }
  static TervoConfig with_jumper() {
    TervoConfig config;
    config.irq_jumper = kIrq;
    return config;
  }
  void at(std::uint64_t ns) { station_test::run_clock_to(clock, ns); }
  bool input(int channel) {
    return (channel < 8 ? board.read(0x301) >> channel : board.read(0x305) >> (channel - 8)) & 1;
  }
  bool latched() { return board.read(0x302) & 1; }
  // What the handler does: takes the interrupt and ends it.
  void take_interrupt() {
    pic.acknowledge();
    pic.write(0x20, 0x20);
  }

  station::BenchClock clock;
  station::VirtualPic pic;
  TervoBoard board;
};

// An input follows its relay a response time after the write, to the nanosecond, also when the
// filter makes that time a fraction of a microsecond.
TEST(TervoTiming, AnInputChangesExactlyItsResponseTimeAfterTheWrite) {
  const struct {
    const char* what;
    std::uint32_t response_us, settle_us;
    double filter_factor;  // 0: no filter
    std::uint64_t response_ns;
  } cases[] = {
      {"no filter", 300, 100, 0, 400 * kUs},
      {"filter, half a microsecond", 301, 0, 1.5, 451'500},
      {"filter and settle, three quarters", 7, 3, 2.25, 18'750},
      // 100 x 2.3 is a hair under 230 in floating point.
      {"filter, a product a hair under whole microseconds", 100, 0, 2.3, 230 * kUs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TervoConfig config = Bench::with_jumper();
    config.timings.response_us = c.response_us;
    config.timings.relay_settle_us = c.settle_us;
    if (c.filter_factor != 0) {
      config.filters_installed = true;
      config.timings.filter_factor = c.filter_factor;
    }
    Bench bench(config);
    const std::uint64_t write_ns = 1'000 * kUs;
    bench.at(write_ns);
    bench.board.write(0x304, 0x02);  // relay 9 on
    bench.at(write_ns + c.response_ns - 1);
    EXPECT_FALSE(bench.input(9));
    EXPECT_FALSE(bench.latched());
    bench.at(write_ns + c.response_ns);
    EXPECT_TRUE(bench.input(9));
    EXPECT_TRUE(bench.latched());
  }
}

// The change latch raises the interrupt line its latency after the first change; changes while
// it is set neither move that moment nor make the line drop and rise again (which the
// controller would take as a second interrupt). Acknowledging lowers the line at once.
TEST(TervoTiming, ChangesWhileTheLatchIsSetMakeOneInterrupt) {
  const struct {
    const char* when;
    std::uint64_t second_write_ns;  // after the first
  } cases[] = {
      {"before the line is up", 10 * kUs},
      {"after the line is up", 1'000 * kUs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Bench bench;
    const std::uint64_t first = 1'000 * kUs, second = first + c.second_write_ns;
    const std::uint64_t latency = 20 * kUs, response = 300 * kUs;
    bench.at(first);
    bench.board.write(0x300, 0x01);  // relay 0 on
    bench.at(second);
    bench.board.write(0x300, 0x03);  // relay 1 on as well
    std::uint64_t interrupts = 0;
    // Every nanosecond of interest: each edge, one before it and one after it.
    for (const std::uint64_t edge : {first + response, first + response + latency,
                                     second + response, second + response + latency}) {
      for (const std::uint64_t ns : {edge - 1, edge, edge + 1}) {
        if (ns < bench.clock.now_ns()) continue;
        bench.at(ns);
        const bool up = ns >= first + response + latency;
        EXPECT_EQ(bench.board.interrupt_output(), up) << ns;
        if (bench.pic.pending()) {
          bench.take_interrupt();
          ++interrupts;
        }
      }
    }
    EXPECT_TRUE(bench.input(0) && bench.input(1));
    EXPECT_EQ(interrupts, 1u);
    // The acknowledge (a write of the input register) lowers the line; nothing raises it again.
    bench.board.write(0x301, 0x00);
    EXPECT_FALSE(bench.board.interrupt_output());
    EXPECT_FALSE(bench.latched());
    bench.at(bench.clock.now_ns() + 10'000 * kUs);
    EXPECT_FALSE(bench.board.interrupt_output());
    EXPECT_FALSE(bench.pic.pending());
  }
}

// Each input follows its relay through a delay line: every change of the relay arrives its
// response time after it was made, also when the next change comes before the last one arrived
// (the input then pulses as short as the relay did, late), and a change made at a shorter response
// time (the filters taken out meanwhile) arrives before one made earlier at a longer one.
TEST(TervoTiming, AnInputFollowsEveryChangeOfItsRelayAsItArrives) {
  struct Action {
    std::uint64_t at_us;
    bool filters;  // true: the filters go in or out (`value` 1 or 0); false: relay 0's bank
    std::uint8_t value;
  };
  struct Edge {
    std::uint64_t at_us;
    bool level;
  };
  const struct {
    const char* what;
    bool filters_installed;
    std::vector<Action> actions;
    std::vector<Edge> input0;  // where input 0 changes
  } cases[] = {
      {"changes queued while the first is on its way",
       false,
       {{0, false, 1}, {50, false, 0}, {100, false, 1}},
       {{300, true}, {350, false}, {400, true}}},
      {"the relay flips back before its input followed",
       false,
       {{0, false, 1}, {100, false, 0}},
       {{300, true}, {400, false}}},
      {"a relay pulse of one microsecond",
       false,
       {{10, false, 1}, {11, false, 0}},
       {{310, true}, {311, false}}},
      // Filters in: 1500 us. Out: the off and on again arrive at 500 and 600 us, the first on
      // at 1500 us changes nothing.
      {"a change made with the filters out overtakes one made with them in",
       true,
       {{0, false, 1}, {100, true, 0}, {200, false, 0}, {300, false, 1}},
       {{600, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TervoConfig config = Bench::with_jumper();
    config.filters_installed = c.filters_installed;
    Bench bench(config);
    const std::uint64_t start = 1'000 * kUs;
    // Each action's moment, a nanosecond before each edge and at it.
    std::set<std::uint64_t> looks;
    for (const Action& action : c.actions) looks.insert(start + action.at_us * kUs);
    for (const Edge& edge : c.input0) {
      looks.insert(start + edge.at_us * kUs - 1);
      looks.insert(start + edge.at_us * kUs);
    }
    looks.insert(start + 5'000 * kUs);
    const auto expected = [&](std::uint64_t ns) {
      bool level = false;
      for (const Edge& edge : c.input0)
        if (start + edge.at_us * kUs <= ns) level = edge.level;
      return level;
    };
    std::size_t next_action = 0;
    for (const std::uint64_t ns : looks) {
      bench.at(ns);
      for (; next_action < c.actions.size() && start + c.actions[next_action].at_us * kUs == ns;
           ++next_action) {
        const Action& action = c.actions[next_action];
        if (action.filters) {
          bench.board.set_filters(action.value != 0);
        } else {
          bench.board.write(0x300, action.value);
        }
      }
      ASSERT_EQ(bench.input(0), expected(ns)) << "at " << (ns - start) << " ns";
    }
  }
}

// Changes due at one moment arrive in the order they were made, among the inputs and the other
// timers alike, also one that waited in its line behind an earlier change. Input 0 (filter factor
// 2: 600 us) goes on and off again, and its off is due at the moment input 1 (no filter: 300 us)
// goes on; a timer armed for that moment between the writes sees input 0's off and not yet input
// 1's on, one armed after them sees both.
TEST(TervoTiming, InputChangesDueAtOneMomentArriveInTheOrderMade) {
  TervoConfig config = Bench::with_jumper();
  config.filters_installed = true;
  config.timings.filter_factor = 2.0;
  config.faults.channels[1].filter_missing = true;
  Bench bench(config);
  station_test::Schedule probes(bench.clock);
  std::vector<std::uint8_t> seen;
  const auto look = [&] { seen.push_back(bench.board.read(0x301)); };
  const std::uint64_t start = 1'000 * kUs, moment = start + 601 * kUs;
  bench.at(start);
  bench.board.write(0x300, 0x01);  // input 0 on at 600 us
  bench.at(start + 1 * kUs);
  bench.board.write(0x300, 0x00);  // and off at the moment, queued behind the on
  bench.at(start + 301 * kUs);
  probes.at(moment, look);
  bench.board.write(0x300, 0x02);  // input 1 on at the moment
  probes.at(moment, look);
  bench.at(moment - 1);
  EXPECT_EQ(bench.board.read(0x301), 0x01);
  bench.at(moment);
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x00, 0x02}));
}

// A board that goes takes its timers with it: the changes on their way down every input's delay
// line and the interrupt output's latency. Nothing of it is left on the clock to run.
TEST(TervoTiming, ABoardThatGoesLeavesNothingOnTheClock) {
  station::BenchClock clock;
  std::optional<TervoBoard> board;
  board.emplace(Bench::with_jumper(), clock);
  board->write(0x300, 0xFF);
  station_test::run_clock_for(clock, 300 * kUs);  // the first inputs follow, the latency starts
  board->write(0x300, 0x00);
  board->write(0x304, 0xFF);
  ASSERT_TRUE(clock.next_event_ns());
  board.reset();
  EXPECT_FALSE(clock.next_event_ns());
  const std::uint64_t run = clock.events_run();
  station_test::run_clock_for(clock, 10'000 * kUs);
  EXPECT_EQ(clock.events_run(), run);
}

}  // namespace
