// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "station/exit.h"
#include "station/keyboard.h"
#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

using station_test::StationFixture;

// Looking must not consume: the second kbhit sees the same key, and only getch removes it.
TEST(Keyboard, KbhitStaysTrueUntilGetchTakesTheKey) {
  station::ScriptKeySource keys;
  keys.press_at(0, 'x');
  StationFixture f(std::move(keys));
  EXPECT_TRUE(station::kbhit());
  EXPECT_TRUE(station::kbhit());
  EXPECT_EQ(station::getch(), 'x');
}

TEST(Keyboard, KbhitNeverWaitsForAKeyTypedLater) {
  station::ScriptKeySource keys;
  // Key times are in nanoseconds, so this key is due at 5 ms.
  keys.press_at(5'000'000, 'x');
  StationFixture f(std::move(keys));
  EXPECT_FALSE(station::kbhit());
  // A look that finds nothing must not move bench time on to the key's moment.
  EXPECT_EQ(f.pc.clock().now_ns(), 0u);
  // Brings the clock to exactly 5,000,000 ns; a key due at that very moment counts as typed.
  station::delay(5);
  EXPECT_TRUE(station::kbhit());
}

TEST(Keyboard, GetchWaitsOnTheBenchClockForAKeyTypedLater) {
  station::ScriptKeySource keys;
  keys.press_at(2'000'000'000, 'x');
  StationFixture f(std::move(keys));
  EXPECT_EQ(station::getch(), 'x');
  // The wait ends at the key's own time, 2 s, neither before nor after it.
  EXPECT_EQ(f.pc.clock().now_ns(), 2'000'000'000u);
}

TEST(Keyboard, TwoCodeKeyEndsTwoWaits) {
  station::ScriptKeySource keys;
  keys.press_at(0, 0).press_at(0, station::scan::kF1).press('q');
  StationFixture f(std::move(keys));
  // A program reads F1 with two getch calls, first 0 and then 59. The second must not skip ahead
  // to 'q'.
  EXPECT_EQ(station::getch(), 0);
  EXPECT_EQ(station::getch(), 59);
  EXPECT_EQ(station::getch(), 'q');
}

TEST(Keyboard, ClosedSourceEndsAWaitWithStatusThreeNotAHang) {
  StationFixture f(station::ScriptKeySource({'a'}));
  EXPECT_EQ(station::getch(), 'a');
  try {
    station::getch();
    // Reached only if getch returns, which would mean it made up a key.
    FAIL() << "getch returned with no key";
  } catch (const station::StationExit& exit) {
    EXPECT_EQ(exit.status, station::kExitKeyboardClosed);
    EXPECT_NE(exit.message.find("keyboard closed"), std::string::npos);
    // The message has to stay a single line.
    EXPECT_EQ(exit.message.find('\n'), std::string::npos);
  }
}

TEST(Keyboard, PollLoopOnAClosedSourceEndsToo) {
  StationFixture f;
  // Returning false forever would trap a program that loops until kbhit is true, so the look
  // itself throws.
  EXPECT_THROW(station::kbhit(), station::StationExit);
}

TEST(Keyboard, StandardInputBytesAreKeysUntilEndOfFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  // With the write end closed, the reader finds two bytes and then end of file.
  close(fds[1]);
  station::ByteStreamKeySource source(fds[0]);
  std::deque<std::uint8_t> queue;
  source.wait(queue, std::chrono::milliseconds(100), 0);
  EXPECT_EQ(queue, (std::deque<std::uint8_t>{'a', 'b'}));
  // The bytes come first: the source counts as closed only after a later wait has met the end of
  // file.
  EXPECT_FALSE(source.closed());
  source.wait(queue, std::chrono::milliseconds(100), 0);
  EXPECT_TRUE(source.closed());
  close(fds[0]);
}

TEST(Keyboard, SignalDuringAKeyWaitEndsTheRunWithTheSignalStatus) {
  int fds[2];
  // The write end stays open and nothing is written, so neither a key nor end of file can end the
  // wait.
  ASSERT_EQ(pipe(fds), 0);
  station::Station pc({}, std::make_unique<station::ByteStreamKeySource>(fds[0]));
  station::StationScope scope(pc);
  // Set by hand, with no signal raised; the wait has to notice the flag.
  station::pending_exit_signal = SIGINT;
  try {
    station::getch();
    FAIL();
  } catch (const station::StationExit& exit) {
    // 128 plus SIGINT, which is 2.
    EXPECT_EQ(exit.status, 130);
  }
  // The flag is global. Left set, it would end the waits of later tests too.
  EXPECT_EQ(station::pending_exit_signal, 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(Keyboard, UnreadKeysAreWhatIsLeftWithoutTheSecondCodeOfAKeyHalfTaken) {
  struct Case {
    const char* name;
    // Counts codes, not keys: F1 alone accounts for two.
    int taken;
    std::vector<std::uint8_t> unread;
    std::vector<std::uint8_t> typed = {'a', 0, station::scan::kF1, 'b'};
  };
  const Case cases[] = {
      {"nothing taken", 0, {'a', 0, station::scan::kF1, 'b'}},
      {"plain key taken", 1, {0, station::scan::kF1, 'b'}},
      {"first code of F1 taken", 2, {'b'}},
      {"both codes of F1 taken", 3, {'b'}},
      {"everything taken", 4, {}},
      // A key whose scan code is 0 too: its second 0 is not the start of another key.
      {"both codes of a (0,0) key taken", 2, {'c'}, {0, 0, 'c'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    station::Keyboard keyboard(std::make_unique<station::ScriptKeySource>());
    for (std::uint8_t code : c.typed) keyboard.push(code);
    for (int i = 0; i < c.taken; ++i) keyboard.take();
    // With 'a' and the 0 of F1 taken, 59 and 'b' remain. The 59 is dropped, since on its own it
    // would read as a typed ';'.
    EXPECT_EQ(keyboard.take_unread(), c.unread);
    // Taking the unread keys also empties the keyboard, so none can be delivered twice.
    EXPECT_FALSE(keyboard.key_waiting(0));
  }
}

}  // namespace
