// SPDX-License-Identifier: GPL-2.0-or-later
// The parts a simulated device is built from: its timer and its interrupt output.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "station/clock.h"
#include "station/interrupt_line.h"
#include "station/pic.h"
#include "station/tests/bench_time.h"
#include "station/timer.h"

namespace {

TEST(Timer, RunsOnceAtTheMomentItWasLastArmedFor) {
  station::BenchClock clock;
  std::vector<std::uint64_t> expired;
  station::Timer timer(clock, [&] { expired.push_back(clock.now_ns()); });
  EXPECT_FALSE(timer.armed());
  timer.arm_at(500);
  timer.arm_in(300);  // arming again moves it
  EXPECT_TRUE(timer.armed());
  station_test::run_clock_to(clock, 1000);
  EXPECT_EQ(expired, std::vector<std::uint64_t>{300});
  EXPECT_FALSE(timer.armed());

  timer.arm_at(1500);
  timer.cancel();
  station_test::run_clock_to(clock, 2000);
  EXPECT_EQ(expired.size(), 1u);
  EXPECT_FALSE(clock.next_event_ns());
}

TEST(Timer, MayArmItselfAgainWhenItExpiresAndIsCancelledWhenItGoes) {
  station::BenchClock clock;
  int expired = 0;
  {
    std::optional<station::Timer> timer;
    timer.emplace(clock, [&] {
      if (++expired < 3) timer->arm_in(100);
    });
    timer->arm_in(100);
    station_test::run_clock_to(clock, 250);
    EXPECT_EQ(expired, 2);
    EXPECT_TRUE(timer->armed());
  }
  // The timer went while armed: its event is gone with it.
  station_test::run_clock_to(clock, 1000);
  EXPECT_EQ(expired, 2);
  EXPECT_FALSE(clock.next_event_ns());
}

struct Driven {
  Driven() {
    pic.set_line_listener([this](int line, bool level) { drives.emplace_back(line, level); });
  }
  station::VirtualPic pic;
  std::vector<std::pair<int, bool>> drives;
};

TEST(InterruptLine, DrivesTheInputItsJumperSelectsAndOnlyChanges) {
  using Drives = std::vector<std::pair<int, bool>>;
  Driven driven;
  {
    station::InterruptLine line;
    line.select(5);
    line.set(true);  // not wired yet: nothing sees it
    EXPECT_TRUE(driven.drives.empty());
    line.wire_to(driven.pic);
    EXPECT_EQ(driven.drives, (Drives{{5, true}}));
    line.set(true);
    EXPECT_EQ(driven.drives.size(), 1u) << "the same level again drives nothing";
    line.select(3);  // the jumper moves: the old input goes low, the new takes the level
    line.select(std::nullopt);
    line.set(false);
    line.select(7);
    EXPECT_EQ(driven.drives, (Drives{{5, true}, {5, false}, {3, true}, {3, false}, {7, false}}));
    line.set(true);
    EXPECT_EQ(driven.pic.master().requests(), 0x80 | 0x20 | 0x08);
  }
  // Gone: the input it drove is low again.
  EXPECT_EQ(driven.drives.back(), std::make_pair(7, false));
}

}  // namespace
