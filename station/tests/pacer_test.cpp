// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/pacer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "station/exit.h"
#include "station/platform.h"
#include "station/spin_window.h"
#include "station/tests/bench_time.h"
#include "station/tests/station_fixture.h"
#include "station/timer.h"
#include "station/wall_clock.h"

namespace {

using station::Pace;
using station::Pacer;

constexpr std::uint64_t kMs = 1'000'000;

station::StationConfig live_config(const station::WallClock* wall = nullptr) {
  station::StationConfig config;
  config.pace = Pace::live;
  config.wall = wall;
  return config;
}

TEST(LivePace, DelayIsNeverShortOnTheWallClock) {
  station_test::StationFixture f({}, live_config());
  for (std::uint16_t ms : {1, 5, 10}) {
    auto start = std::chrono::steady_clock::now();
    station::delay(ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms)) << ms;
  }
}

TEST(LivePace, DelayStartsFromTheWallClockWhenBenchTimeFellBehind) {
  station_test::StationFixture f({}, live_config());
  // The program was busy (or descheduled) while the wall clock ran on: the next delay must count
  // from now, not from the stale bench time, or it would come back at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint64_t wall_before = f.pc.pacer().wall_ns();
  station::delay(5);
  EXPECT_GE(f.pc.clock().now_ns(), wall_before + 5 * kMs);
  EXPECT_GE(f.pc.pacer().wall_ns(), wall_before + 5 * kMs);
}

// A wall clock the test moves: the program's own work advances it as the test says, every reading
// takes a little time, and a sleep ends at its deadline.
class SteppedWall final : public station::WallClock {
 public:
  static constexpr std::uint64_t kReadingNs = 100;
  std::uint64_t now_ns() const override { return now_ns_ += kReadingNs; }
  void sleep_until(std::uint64_t deadline_ns) const override {
    ++sleeps;
    now_ns_ = std::max(now_ns_, deadline_ns);
  }
  void work(std::uint64_t ns) { now_ns_ += ns; }
  mutable int sleeps = 0;

 private:
  mutable std::uint64_t now_ns_ = 1'000'000'000;
};

// A kernel whose sleeps end late by the amounts given, in turn; each reading takes 50 ns.
class OversleepingWall final : public station::WallClock {
 public:
  explicit OversleepingWall(std::vector<std::uint64_t> oversleeps)
      : oversleeps_(std::move(oversleeps)) {}
  std::uint64_t now_ns() const override { return now_ns_ += 50; }
  void sleep_until(std::uint64_t deadline_ns) const override {
    now_ns_ = std::max(now_ns_, deadline_ns + oversleeps_[sleeps_++ % oversleeps_.size()]);
  }

 private:
  std::vector<std::uint64_t> oversleeps_;
  mutable std::uint64_t now_ns_ = 5'000'000'000;
  mutable std::size_t sleeps_ = 0;
};

// A pass of cospoll's loop: seven port accesses (7 us of bench time), then a look at the keyboard.
TEST(LivePace, PollLoopThatNeverWaitsKeepsBenchTimeWithTheWall) {
  const struct {
    const char* processor;
    std::uint64_t pass_ns;  // the wall time a pass takes
  } cases[] = {{"faster than the bus", 2'600}, {"slower than the bus", 20'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.processor);
    SteppedWall wall;
    station::ScriptKeySource keys;
    keys.press_at(60'000'000'000, 'q');  // the keyboard stays open, and no key comes
    station_test::StationFixture f(std::move(keys), live_config(&wall));
    auto& clock = f.pc.clock();
    std::int64_t most_ahead = 0, most_behind = 0;
    while (clock.now_ns() < 1'000'000'000) {
      for (int i = 0; i < 7; ++i) station::inportb(0x301);
      wall.work(c.pass_ns);
      ASSERT_FALSE(station::kbhit());
      const auto lead = static_cast<std::int64_t>(clock.now_ns() - f.pc.pacer().wall_ns());
      most_ahead = std::max(most_ahead, lead);
      most_behind = std::min(most_behind, lead);
    }
    EXPECT_LE(most_ahead, 2'000'000) << "bench time ran ahead of the wall";
    EXPECT_GE(most_behind, -2'000'000) << "bench time fell behind the wall";
    // About one sleep a millisecond of lead, not one a pass.
    EXPECT_LE(wall.sleeps, 1'100);
  }
}

// Between the bench's events every pass of a live poll loop reads what the last one read: the
// loop sleeps through such a stretch a frame at a time, and never past an event's moment.
TEST(LivePace, PollLoopSleepsThroughStretchesWithNothingDue) {
  SteppedWall wall;
  station::ScriptKeySource keys;
  keys.press_at(60'000'000'000, 'q');
  station_test::StationFixture f(std::move(keys), live_config(&wall));
  auto& clock = f.pc.clock();
  std::uint64_t pass_ns = 0, most_unpolled = 0;
  int ran = 0;
  station_test::Schedule schedule(clock);
  for (std::uint64_t at : {5 * kMs, 40 * kMs, 41 * kMs, 300 * kMs, 800 * kMs}) {
    schedule.at(at, [&, at] {
      ++ran;
      most_unpolled = std::max(most_unpolled, at - pass_ns);
    });
  }
  std::int64_t most_behind = 0;
  while (clock.now_ns() < 1'000'000'000) {
    pass_ns = clock.now_ns();
    for (int i = 0; i < 7; ++i) station::inportb(0x301);
    wall.work(2'600);
    ASSERT_FALSE(station::kbhit());
    most_behind =
        std::min(most_behind, static_cast<std::int64_t>(clock.now_ns() - f.pc.pacer().wall_ns()));
  }
  EXPECT_EQ(ran, 5);
  // Each event came in a pass the loop made, not in a stretch it slept through.
  EXPECT_LE(most_unpolled, 7'000u);
  EXPECT_GE(most_behind, -2'000'000) << "bench time fell behind the wall";
  EXPECT_LE(wall.sleeps, 150) << "a sleep a millisecond, not a frame";
}

// Keys read from a stream that has ended (its descriptor always readable) while a bound on the
// poll loop (a run of so many seconds) keeps the program going: the loop still keeps pace.
TEST(LivePace, KeysThatHaveEndedDoNotStopThePacing) {
  class Seconds final : public station::PollBound {
   public:
    bool reached(std::uint64_t now_ns) override { return now_ns >= 1'000'000'000; }
  } bound;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  SteppedWall wall;
  station::Station pc(live_config(&wall), std::make_unique<station::ByteStreamKeySource>(fds[0]));
  station::StationScope scope(pc);
  pc.set_poll_bound(&bound);
  std::int64_t most_ahead = 0;
  while (!station::kbhit()) {
    for (int i = 0; i < 7; ++i) station::inportb(0x301);
    wall.work(2'600);
    most_ahead =
        std::max(most_ahead, static_cast<std::int64_t>(pc.clock().now_ns() - pc.pacer().wall_ns()));
  }
  close(fds[0]);
  EXPECT_TRUE(pc.keyboard().source_closed());
  EXPECT_LE(most_ahead, 2'000'000) << "bench time ran ahead of the wall";
}

// The bench's own events in a live delay run within the lead before their moment, and the delay
// does not wake for each of them; its end is exact.
TEST(LivePace, EventsInADelayRunWithinTheLeadWithoutAWakeEach) {
  SteppedWall wall;
  station_test::StationFixture f({}, live_config(&wall));
  std::uint64_t most_early = 0;
  int ran = 0;
  station_test::Schedule schedule(f.pc.clock());
  for (std::uint64_t at = 10'000; at < 10 * kMs; at += 10'000) {
    schedule.at(at, [&, at] {
      ++ran;
      const std::uint64_t wall_now = f.pc.pacer().wall_ns();
      if (wall_now < at) most_early = std::max(most_early, at - wall_now);
    });
  }
  const std::uint64_t start = f.pc.pacer().wall_ns();
  station::delay(10);
  EXPECT_EQ(ran, 999);
  EXPECT_LE(most_early, Pacer::kLeadNs);
  EXPECT_GE(f.pc.pacer().wall_ns(), start + 10 * kMs);
  EXPECT_LE(wall.sleeps, 20) << "a wake-up for every event";
}

// On a kernel that wakes every sleep 40 us late, a delay still ends within a microsecond of
// its end, live or on the real board, whatever bench events fall inside it: also one just
// before the end, which a sleep to it would oversleep past the end.
TEST(LivePace, DelayEndsWithinAMicrosecondOfItsEndOnALateWakingKernel) {
  const struct {
    const char* events;
    std::vector<std::uint64_t> at_ns;  // after the delay's start
  } cases[] = {
      {"none", {}},
      {"one 10 us before the end", {10 * kMs - 10'000}},
      {"one 300 us before the end", {10 * kMs - 300'000}},
      {"one at the end", {10 * kMs}},
      {"one every 700 us", {700'000, 1'400'000, 2'100'000, 4'900'000, 9'800'000}},
  };
  for (const Pace pace : {Pace::live, Pace::wall}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(pace == Pace::live ? "live, " : "real board, ") + c.events);
      OversleepingWall wall({40'000});
      station::StationConfig config = live_config(&wall);
      config.pace = pace;
      station_test::StationFixture f({}, config);
      auto& clock = f.pc.clock();
      for (int i = 0; i < 3; ++i) station::delay(5);  // some waits to learn the kernel from
      const std::uint64_t start = clock.now_ns();
      int ran = 0;
      station_test::Schedule schedule(clock);
      for (const std::uint64_t at : c.at_ns) schedule.at(start + at, [&ran] { ++ran; });
      station::delay(10);
      const std::uint64_t ended = f.pc.pacer().wall_ns();
      EXPECT_EQ(ran, static_cast<int>(c.at_ns.size()));
      EXPECT_GE(ended, start + 10 * kMs);
      EXPECT_LE(ended, start + 10 * kMs + 1'000);
    }
  }
}

// The wall's sleep is cut short by an exit signal, as a real one would be.
class SignalledWall final : public station::WallClock {
 public:
  std::uint64_t now_ns() const override { return now_ns_ += 100; }
  void sleep_until(std::uint64_t deadline_ns) const override {
    now_ns_ = std::min(deadline_ns, now_ns_ + 3 * kMs);
    station::pending_exit_signal = SIGINT;
  }

 private:
  mutable std::uint64_t now_ns_ = 1'000'000'000;
};

TEST(LivePace, ASignalEndsADelayAtOnce) {
  SignalledWall wall;
  station_test::StationFixture f({}, live_config(&wall));
  const station::RunEnd end = f.pc.run([] { station::delay(60'000); });
  station::pending_exit_signal = 0;
  EXPECT_EQ(end.status, 128 + SIGINT);
  EXPECT_LT(f.pc.pacer().wall_ns(), 1'000 * kMs);
  EXPECT_LT(f.pc.clock().now_ns(), 1'000 * kMs);
}

// The program was stalled for an hour of a bench that ticks every microsecond; Ctrl-C comes while
// the bench catches up.
TEST(LivePace, ASignalEndsACatchUpWithinAFewThousandEvents) {
  SteppedWall wall;
  station::ScriptKeySource keys;
  keys.press_at(7'200'000'000'000, 'q');
  station_test::StationFixture f(std::move(keys), live_config(&wall));
  std::uint64_t ticks = 0;
  station::Timer tick(f.pc.clock(), [&] {
    if (++ticks == 100'000) station::pending_exit_signal = SIGINT;
    tick.arm_in(1'000);
  });
  tick.arm_in(1'000);
  wall.work(3'600'000'000'000);
  const station::RunEnd end = f.pc.run([] {
    while (!station::kbhit()) {
    }
  });
  station::pending_exit_signal = 0;
  EXPECT_EQ(end.status, 128 + SIGINT);
  EXPECT_LT(ticks, 110'000u);
}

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

TEST(Pacer, ExactWaitSpinsOnlyAsLongAsTheKernelOversleeps) {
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
    Pacer pacer(Pace::live, wall);
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t at_ns = pacer.wall_ns() + 5 * kMs;
      EXPECT_EQ(pacer.wait_until(at_ns, Pacer::Finish::exact), Pacer::Woke::deadline);
      // Never early, whatever the sleeps did.
      ASSERT_GE(pacer.wall_ns(), at_ns) << "wait " << i;
    }
    EXPECT_GE(pacer.spin_window_ns(), c.shortest_window);
    EXPECT_LE(pacer.spin_window_ns(), c.longest_window);
  }
}

// Most sleeps end 5 us late, one in fifty 60 us late (the first among them): the spin window
// covers the rare late ones too (its 99th percentile), so not one wait ends tens of
// microseconds late, from the first wait on.
TEST(Pacer, ExactWaitEndsWithinAMicrosecondThoughOneSleepInFiftyOversleepsFar) {
  std::vector<std::uint64_t> oversleeps(50, 5'000);
  oversleeps.front() = 60'000;
  OversleepingWall wall(oversleeps);
  Pacer pacer(Pace::live, wall);
  for (int i = 0; i < 400; ++i) {
    const std::uint64_t at_ns = pacer.wall_ns() + 5 * kMs;
    ASSERT_EQ(pacer.wait_until(at_ns, Pacer::Finish::exact), Pacer::Woke::deadline);
    const std::uint64_t ended = pacer.wall_ns();
    ASSERT_GE(ended, at_ns) << "wait " << i;
    ASSERT_LE(ended - at_ns, 1'000u) << "wait " << i;
  }
}

// Pacing a loop that ran ahead sleeps to the deadline and does not spin for it.
TEST(Pacer, PacingSleepsWithoutSpinning) {
  LateWakingWall wall;
  wall.late_ns_ = 40'000;
  Pacer pacer(Pace::live, wall);
  wall.readings_ = 0;
  pacer.wait_until(3 * kMs, Pacer::Finish::sleep);
  EXPECT_GE(pacer.wall_ns(), 3 * kMs);
  // One sleep to the deadline and a few readings, not a spin of readings 50 ns apart.
  EXPECT_LE(wall.readings_, 4);
  // The same wait made exact spins through the window before its deadline.
  wall.readings_ = 0;
  pacer.wait_until(pacer.wall_ns() + 3 * kMs, Pacer::Finish::exact);
  EXPECT_GT(wall.readings_, 100);
}

TEST(Pacer, FastPaceNeverWaitsOnTheWall) {
  LateWakingWall wall;
  Pacer pacer(Pace::fast, wall);
  wall.readings_ = 0;
  EXPECT_EQ(pacer.wait_until(3'600'000 * kMs, Pacer::Finish::exact), Pacer::Woke::deadline);
  EXPECT_EQ(wall.readings_, 0);
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void fill() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  int fds[2];
};

// A readable descriptor ends a wait long before its deadline; the key's only ends a key wait (a
// key typed ahead would otherwise end every delay at once).
TEST(Pacer, AReadableDescriptorEndsTheWaitsThatWatchIt) {
  const struct {
    const char* what;
    bool key_readable, source_readable;
    Pacer::Watch watch;
    Pacer::Woke woke;
  } cases[] = {
      {"a source ends a delay", false, true, Pacer::Watch::sources, Pacer::Woke::descriptor},
      {"a key does not end a delay", true, false, Pacer::Watch::sources, Pacer::Woke::deadline},
      {"a key ends a key wait", true, false, Pacer::Watch::key_and_sources,
       Pacer::Woke::descriptor},
      {"a source ends a key wait", false, true, Pacer::Watch::key_and_sources,
       Pacer::Woke::descriptor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LateWakingWall wall;
    Pipe key, source;
    Pacer pacer(Pace::live, wall);
    pacer.set_key_fd(key.fds[0]);
    pacer.add_source_fd(source.fds[0]);
    if (c.key_readable) key.fill();
    if (c.source_readable) source.fill();
    const std::uint64_t deadline = pacer.wall_ns() + 3'600'000 * kMs;
    EXPECT_EQ(pacer.wait_until(deadline, Pacer::Finish::sleep, c.watch), c.woke);
    if (c.woke == Pacer::Woke::descriptor) {
      EXPECT_LT(pacer.wall_ns(), deadline);
      EXPECT_EQ(pacer.key_ready(), c.key_readable);
      EXPECT_EQ(pacer.source_ready(0), c.source_readable);
    }
  }
}

// The same with the system's clock, whose wait is one ppoll on every descriptor.
TEST(Pacer, TheSystemClockWakesOnADescriptorAtOnce) {
  Pipe source;
  Pacer pacer(Pace::live);
  pacer.add_source_fd(source.fds[0]);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    source.fill();
  });
  const auto woke = pacer.wait_until(pacer.wall_ns() + 3'600'000 * kMs, Pacer::Finish::exact);
  writer.join();
  EXPECT_EQ(woke, Pacer::Woke::descriptor);
  EXPECT_TRUE(pacer.source_ready(0));
  EXPECT_TRUE(pacer.look_at_sources());
}

}  // namespace
