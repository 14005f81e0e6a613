// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include "station/clock.h"
#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

using station::BenchClock;

TEST(BenchClock, EventsRunInTimeOrderAndOnlyWhenDue) {
  BenchClock clock;
  std::vector<int> order;
  clock.schedule_at(300, [&] { order.push_back(3); });
  clock.schedule_at(100, [&] { order.push_back(1); });
  clock.schedule_at(200, [&] { order.push_back(2); });
  clock.schedule_at(200, [&] { order.push_back(22); });  // same time: in the order scheduled
  clock.advance_to(199);
  EXPECT_EQ(order, (std::vector<int>{1}));
  clock.advance_to(300);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 22, 3}));
  EXPECT_EQ(clock.now_ns(), 300u);
}

TEST(BenchClock, CancelledEventNeverRuns) {
  BenchClock clock;
  bool ran = false;
  auto id = clock.schedule_at(10, [&] { ran = true; });
  clock.cancel(id);
  clock.advance_to(100);
  EXPECT_FALSE(ran);
}

TEST(BenchClock, EventSeesTheClockAtItsOwnTime) {
  BenchClock clock;
  std::uint64_t seen = 0;
  clock.schedule_at(1234, [&] { seen = clock.now_ns(); });
  clock.advance_to(5000);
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
  std::function<void()> tick = [&] { clock.schedule_in(1'000, tick); };
  clock.schedule_in(1'000, tick);
  f.pc.advance_to(1'000'000);
  EXPECT_EQ(clock.now_ns(), 1'000'000u);
  station::pending_exit_signal = SIGINT;
  const std::uint64_t events = clock.events_run();
  f.pc.advance_to(clock.now_ns() + 3'600'000'000'000);  // an hour
  station::pending_exit_signal = 0;
  EXPECT_LT(clock.events_run() - events, 10'000u);
  EXPECT_LT(clock.now_ns(), 3'600'000'000'000u);
}

// The clock alone runs its events without a station to take interrupts.
TEST(BenchClock, BareClockRunsEveryDueEventAndStopsAtTheTarget) {
  BenchClock clock;
  int ran = 0;
  clock.schedule_at(50, [&] { ++ran; });
  clock.schedule_at(150, [&] { ++ran; });
  EXPECT_FALSE(clock.due_by(49));
  EXPECT_TRUE(clock.due_by(50));
  EXPECT_FALSE(clock.run_next_due(49));
  clock.advance_by(100);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(clock.now_ns(), 100u);
  EXPECT_EQ(clock.next_event_ns(), 150u);
}

}  // namespace
