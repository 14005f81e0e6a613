// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <vector>

#include "station/clock.h"
#include "station/platform.h"
#include "station/tests/bench_time.h"
#include "station/tests/station_fixture.h"
#include "station/timer.h"

namespace {

using station::BenchClock;

TEST(BenchClock, TimersRunInTimeOrderAndOnlyWhenDue) {
  BenchClock clock;
  std::vector<int> order;
  station_test::Schedule schedule(clock);
  schedule.at(300, [&] { order.push_back(3); });
  schedule.at(100, [&] { order.push_back(1); });
  schedule.at(200, [&] { order.push_back(2); });
  schedule.at(200, [&] { order.push_back(22); });  // same time: in the order armed
  station_test::run_clock_to(clock, 199);
  EXPECT_EQ(order, (std::vector<int>{1}));
  station_test::run_clock_to(clock, 300);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 22, 3}));
  EXPECT_EQ(clock.now_ns(), 300u);
}

TEST(BenchClock, CancelledTimerNeverRuns) {
  BenchClock clock;
  bool ran = false;
  station::Timer timer(clock, [&] { ran = true; });
  timer.arm_at(10);
  timer.cancel();
  station_test::run_clock_to(clock, 100);
  EXPECT_FALSE(ran);
}

TEST(BenchClock, TimerSeesTheClockAtItsOwnTime) {
  BenchClock clock;
  std::uint64_t seen = 0;
  station_test::Schedule schedule(clock);
  schedule.at(1234, [&] { seen = clock.now_ns(); });
  station_test::run_clock_to(clock, 5000);
  EXPECT_EQ(seen, 1234u);
}

TEST(BenchClock, EveryPortAccessCostsOneIoCycleAndDelayAddsItsMilliseconds) {
  station_test::StationFixture f;
  station::inportb(0x300);
  station::outportb(0x300, 1);
  EXPECT_EQ(f.pc.clock().now_ns(), 2'000u);
  station::delay(5);
  EXPECT_EQ(f.pc.clock().now_ns(), 5'002'000u);
  station::delay(65535);
  EXPECT_EQ(f.pc.clock().now_ns(), 5'002'000u + 65'535'000'000u);
}

TEST(BenchClock, FastModeDoesNotWaitOnTheWallClock) {
  station_test::StationFixture f;
  auto start = std::chrono::steady_clock::now();
  station::delay(65535);
  // A wall-clock wait would take over a minute; this only shows that none happened.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(f.pc.clock().now_ns(), 65'535'000'000u);
}

// An event that reschedules itself every microsecond: a long step owes millions of them.
TEST(BenchClock, ASignalEndsALongStepWithinAFewThousandEvents) {
  station_test::StationFixture f;
  auto& clock = f.pc.clock();
  station::Timer tick(clock, [&] { tick.arm_in(1'000); });
  tick.arm_in(1'000);
  f.pc.advance_to(1'000'000);
  EXPECT_EQ(clock.now_ns(), 1'000'000u);
  station::pending_exit_signal = SIGINT;
  const std::uint64_t events = clock.events_run();
  f.pc.advance_to(clock.now_ns() + 3'600'000'000'000);  // an hour
  station::pending_exit_signal = 0;
  EXPECT_LT(clock.events_run() - events, 10'000u);
  EXPECT_LT(clock.now_ns(), 3'600'000'000'000u);
}

// The clock alone runs its timers without a station to take interrupts.
TEST(BenchClock, BareClockRunsEveryDueTimerAndStopsAtTheTarget) {
  BenchClock clock;
  int ran = 0;
  station_test::Schedule schedule(clock);
  schedule.at(50, [&] { ++ran; });
  schedule.at(150, [&] { ++ran; });
  EXPECT_FALSE(clock.due_by(49));
  EXPECT_TRUE(clock.due_by(50));
  EXPECT_FALSE(clock.run_next_due(49));
  station_test::run_clock_for(clock, 100);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clock.now_ns(), 100u);
  EXPECT_EQ(clock.next_event_ns(), 150u);
}

// A moment queued behind a timer keeps the order it took when it was queued: armed for it later,
// the timer ties with the others as that moment would have, ahead of one armed in between.
TEST(BenchClock, ATimerArmedWithAnEarlierOrderTiesAsOfThatOrder) {
  BenchClock clock;
  std::vector<char> ran;
  station::Timer queued_early(clock, [&] { ran.push_back('e'); });
  station::Timer armed_between(clock, [&] { ran.push_back('b'); });
  station::Timer armed_late(clock, [&] { ran.push_back('l'); });
  const std::uint64_t order = clock.take_order();
  armed_between.arm_at(100);
  queued_early.arm_at(100, order);
  armed_late.arm_at(100);
  // A moment already past is due now, in its order too.
  station_test::run_clock_to(clock, 200);
  EXPECT_EQ(ran, (std::vector<char>{'e', 'b', 'l'}));
  queued_early.arm_at(50);
  armed_between.arm_at(50, clock.take_order());
  EXPECT_EQ(clock.next_event_ns(), 200u);
  station_test::run_clock_to(clock, 200);
  EXPECT_EQ(ran, (std::vector<char>{'e', 'b', 'l', 'e', 'b'}));
}

}  // namespace
