// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "station/clock.h"
#include "station/platform.h"
#include "station/spin_window.h"
#include "station/tests/station_fixture.h"
#include "station/wall_clock.h"

namespace {

using station::BenchClock;

TEST(BenchClock, EventsRunInTimeOrderAndOnlyWhenDue) {
  BenchClock clock(BenchClock::Mode::fast);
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
  BenchClock clock(BenchClock::Mode::fast);
  bool ran = false;
  auto id = clock.schedule_at(10, [&] { ran = true; });
  clock.cancel(id);
  clock.advance_to(100);
  EXPECT_FALSE(ran);
}

TEST(BenchClock, EventSeesTheClockAtItsOwnTime) {
  BenchClock clock(BenchClock::Mode::fast);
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

TEST(BenchClock, LiveDelayIsNeverShortOnTheWallClock) {
  station::StationConfig config;
  config.clock_mode = BenchClock::Mode::live;
  station_test::StationFixture f({}, config);
  for (std::uint16_t ms : {1, 5, 10}) {
    auto start = std::chrono::steady_clock::now();
    station::delay(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
}

TEST(BenchClock, LiveDelayStartsFromTheWallClockWhenBenchTimeFellBehind) {
  station::StationConfig config;
  config.clock_mode = BenchClock::Mode::live;
  station_test::StationFixture f({}, config);
  // The program was busy (or descheduled) while the wall clock ran on: the next delay must count
  // from now, not from the stale bench time, or it would come back at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint64_t wall_before = f.pc.clock().wall_elapsed_ns();
  station::delay(5);
  EXPECT_GE(f.pc.clock().now_ns(), wall_before + 5'000'000u);
  EXPECT_GE(f.pc.clock().wall_elapsed_ns(), wall_before + 5'000'000u);
}

// A wall clock the test moves: the program's own work advances it as the test says, every reading
// takes a little time, and a sleep ends at its deadline.
class SteppedWall final : public station::WallClock {
 public:
  static constexpr std::uint64_t kReadingNs = 100;
  std::uint64_t now_ns() const override { return now_ns_ += kReadingNs; }
  void sleep_until(std::uint64_t deadline_ns) const override {
    now_ns_ = std::max(now_ns_, deadline_ns);
  }
  void work(std::uint64_t ns) { now_ns_ += ns; }

 private:
  mutable std::uint64_t now_ns_ = 1'000'000'000;
};

// A pass of cospoll's loop: seven port accesses (7 us of bench time), then a look at the keyboard.
TEST(BenchClock, LivePollLoopThatNeverWaitsKeepsBenchTimeWithTheWall) {
  const struct {
    const char* processor;
    std::uint64_t pass_ns;  // the wall time a pass takes
  } cases[] = {{"faster than the bus", 2'600}, {"slower than the bus", 20'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processor);
    SteppedWall wall;
    station::StationConfig config;
    config.clock_mode = BenchClock::Mode::live;
    config.wall = &wall;
    station::ScriptKeySource keys;
    keys.press_at(60'000'000'000, 'q');  // the keyboard stays open, and no key comes
    station_test::StationFixture f(std::move(keys), config);
    auto& clock = f.pc.clock();
    std::int64_t most_ahead = 0, most_behind = 0;
    while (clock.now_ns() < 1'000'000'000) {
      for (int i = 0; i < 7; ++i) station::inportb(0x301);
      wall.work(c.pass_ns);
      ASSERT_FALSE(station::kbhit());
      const auto lead = static_cast<std::int64_t>(clock.now_ns() - clock.wall_elapsed_ns());
      most_ahead = std::max(most_ahead, lead);
      most_behind = std::min(most_behind, lead);
    }
    EXPECT_LE(most_ahead, 2'000'000) << "bench time ran ahead of the wall";
    EXPECT_GE(most_behind, -2'000'000) << "bench time fell behind the wall";
  }
}

}  // namespace

namespace {

// An event that reschedules itself every microsecond: a long step owes millions of them.
TEST(BenchClockSignals, ASignalEndsALongStepWithinAFewThousandEvents) {
  station::BenchClock clock(station::BenchClock::Mode::fast);
  bool signalled = false;
  clock.set_interrupted([&signalled] { return signalled; });
  std::function<void()> tick = [&] { clock.schedule_in(1'000, tick); };
  clock.schedule_in(1'000, tick);
  clock.advance_by(1'000'000);
  EXPECT_EQ(clock.now_ns(), 1'000'000u);
  signalled = true;
  const std::uint64_t events = clock.events_run();
  clock.advance_by(3'600'000'000'000);  // an hour
  EXPECT_LT(clock.events_run() - events, 10'000u);
  EXPECT_LT(clock.now_ns(), 3'600'000'000'000u);
}

}  // namespace
// A wall clock whose sleeps end as a loaded kernel's do: late by a set amount, or early (a
// signal) when the test says so.
class LateWakingWall final : public station::WallClock {
 public:
  std::uint64_t now_ns() const override {
    ++readings_;
    return now_ns_ += 50;
  }
  void sleep_until(std::uint64_t deadline_ns) const override {
    ++sleeps_;
    if (early_every_ && sleeps_ % early_every_ == 0) {
      now_ns_ = std::max(now_ns_, deadline_ns - std::min(deadline_ns, std::uint64_t{300'000}));
      return;
    }
    now_ns_ = std::max(now_ns_, deadline_ns + late_ns_);
  }
  std::uint64_t late_ns_ = 0;
  int early_every_ = 0;
  mutable int readings_ = 0;

 private:
  mutable std::uint64_t now_ns_ = 5'000'000'000;
  mutable int sleeps_ = 0;
};

TEST(BenchClock, ExactWaitSpinsOnlyAsLongAsTheKernelOversleeps) {
  const struct {
    const char* kernel;
    std::uint64_t late_ns;
    std::uint64_t shortest_window, longest_window;
  } cases[] = {
      {"wakes on time", 0, station::SpinWindow::kShortestNs, station::SpinWindow::kShortestNs},
      {"wakes 35 us late", 35'000, 45'000, 46'000},
      {"wakes 5 ms late", 5'000'000, station::SpinWindow::kLongestNs,
       station::SpinWindow::kLongestNs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    LateWakingWall wall;
    wall.late_ns_ = c.late_ns;
    wall.early_every_ = 7;  // now and then a signal ends a sleep early
    BenchClock clock(BenchClock::Mode::live, wall);
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t at_ns = clock.now_ns() + 5'000'000;
      clock.wait_wall_until(at_ns);
      // Never early, whatever the sleeps did.
      ASSERT_GE(clock.wall_elapsed_ns(), at_ns) << "wait " << i;
      clock.advance_to(std::max(at_ns, clock.wall_elapsed_ns()));
    }
    EXPECT_GE(clock.spin_window_ns(), c.shortest_window);
    EXPECT_LE(clock.spin_window_ns(), c.longest_window);
  }
}

// Pacing a loop that ran ahead sleeps to the deadline and does not spin for it.
TEST(BenchClock, PacingSleepsWithoutSpinning) {
  LateWakingWall wall;
  wall.late_ns_ = 40'000;
  BenchClock clock(BenchClock::Mode::live, wall);
  clock.advance_to(3'000'000);
  wall.readings_ = 0;
  clock.sleep_wall_until(3'000'000);
  EXPECT_GE(clock.wall_elapsed_ns(), 3'000'000u);
  // One sleep to the deadline and a few readings, not a spin of readings 50 ns apart.
  EXPECT_LE(wall.readings_, 4);
  // The same wait made exact spins through the window before its deadline.
  wall.readings_ = 0;
  clock.wait_wall_until(clock.wall_elapsed_ns() + 3'000'000);
  EXPECT_GT(wall.readings_, 100);
}
