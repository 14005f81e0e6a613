// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "relaytest16/relaytest16.h"
#include "station/platform.h"
#include "testing/counted_inputs.h"
#include "testing/program_run.h"
#include "testing/relay_settings.h"

namespace {

using testing_support::ProgramRun;
using testing_support::RelaySettings;

// Checks the relaytest16 response-time test at three levels: the judging of a pair of averages,
// the poll count of a single channel, and the table drawn by a whole RelayTest. Two small entry
// functions serve as the program that ProgramRun runs, with scripted keys answering the two jumper
// prompts and the closing prompt. Where a test needs chosen counts, a substitute device is mapped
// over ports 0x300 to 0x307 first, so its read-back decides them. The assertions then read the
// screens captured at the key waits, or the port trace.
void filter_test_only() {
  const RelaySettings settings;
  relaytest16::RelayTest();
}

// RelayTest is entered from the loopback test's cleared screen with all relays on.
void filter_test_after_loopback_state() {
  const RelaySettings settings;
  station::outportb(0x300, 0xFF);
  station::outportb(0x304, 0xFF);
  station::delay(10);
  relaytest16::RelayTest();
}

// The band runs from four to eight times the first average: 300 accepts 1200 to 2400. The pair
// 5000 and 32767 passes because eight times 5000 is 40000, a limit that would turn negative if
// wrapped to 16 bits. With a negative first average the upper limit drops below the lower one: for
// -6552 it is -52416, so an equal second average is too high. The result is 0 for no mark, 1 for
// LOW and 2 for HIGH.
TEST(RelayTest16Judging, BandIncludesBothEndsAndNothingBeyond) {
  const struct {
    std::int16_t store1, store2, mark;
  } cases[] = {
      {300, 1200, 0},    {300, 2400, 0},   {300, 1199, 1},   {300, 2401, 2},    {300, 1500, 0},
      {300, 300, 1},     {1, 4, 0},        {1, 3, 1},        {1, 8, 0},         {1, 9, 2},
      {5000, 20000, 0},  {5000, 32767, 0}, {5000, 19999, 1}, {-6552, -6552, 2}, {300, -6552, 1},
      {-6553, -6553, 2}, {-6552, 300, 2},  {0, 0, 0},        {0, 1, 2},         {1, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(relay::judge_channel(c.store1, c.store2, relaytest16::relay_test_edition), c.mark)
        << c.store1 << " / " << c.store2;
}

// Inputs that never show the pattern written (a board whose inputs are stuck).
class StuckInputs final : public station::PortDevice {
 public:
  // The allowance is shared by ports 0x301 and 0x305; with 0 the inputs are stuck from the first
  // read.
  explicit StuckInputs(int matching_reads) : matching_reads_(matching_reads) {}
  std::uint8_t read(std::uint16_t port) override {
    if (port != 0x301 && port != 0x305) return 0xFF;
    // Follows at once for the first reads, then sticks.
    return reads_++ < matching_reads_ ? last_ : 0xFF;
  }
  void write(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x300 || port == 0x304) last_ = value;
  }

 private:
  int matching_reads_;
  int reads_ = 0;
  // Holds the latest write to either output port, which is enough while one channel is polled at a
  // time.
  std::uint8_t last_ = 0;
};

TEST(RelayTest16Poll, StopsWhenCountWrapsAndAveragesMinus6552) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  StuckInputs stuck(0);
  const auto mapped = run.station().ports().map(0x300, 0x307, stuck);
  const RelaySettings settings;
  // The 32768th read wraps the 16-bit count from 32767 to -32768, and the negative count ends the
  // repetition. The other four repetitions add one each: -32768 + 4 = -32764, and a fifth of that
  // truncates to -6552.
  EXPECT_EQ(relay::measure_channel(0), -32764);
  // The first repetition makes 32768 reads, each later one a single read.
  EXPECT_EQ(run.trace().size(), 5u + 32768u + 4u);
}

TEST(RelayTest16Poll, WrapInALaterRepetitionAveragesMinus6553) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  StuckInputs stuck(1);  // the first repetition matches at its first read
  const auto mapped = run.station().ports().map(0x300, 0x307, stuck);
  const RelaySettings settings;
  const std::int16_t count = relay::measure_channel(3);
  // The wrap falls in the second repetition, which leaves three of one read each: -32768 + 3 =
  // -32765.
  EXPECT_EQ(count, -32765);
  EXPECT_EQ(count / 5, -6553);
}

TEST(RelayTest16Screen, LastViewAfterTheThreeRowScrollOnAHealthyBench) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  ASSERT_EQ(run.run(&filter_test_after_loopback_state), 0);
  ASSERT_EQ(run.key_waits().size(), 3u);
  EXPECT_EQ(run.key_waits()[0].trimmed(1),
            "Verify FLT jumpers are OFF, then hit any key to continue.");
  EXPECT_EQ(run.key_waits()[1].trimmed(2), "Install FLT jumpers and press any key.");
  EXPECT_EQ(run.key_waits()[1].cursor_row, 4);

  const auto& last = run.key_waits()[2];
  EXPECT_EQ(last.trimmed(1), "  Relay    No Filters    Filters");
  EXPECT_EQ(last.trimmed(2), "  _____    __________    _______");
  EXPECT_EQ(last.trimmed(3), "");
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel);
    char expected[64];
    // 1500 is five times 300, inside the band, so the row carries no mark.
    std::snprintf(expected, sizeof expected, "  %3d      %8d    %8d", channel, 300, 1500);
    EXPECT_EQ(last.trimmed(4 + channel), expected);
  }
  EXPECT_EQ(last.trimmed(20), "");
  EXPECT_EQ(last.trimmed(21), " Test PASSED");
  EXPECT_EQ(last.trimmed(22), "");
  EXPECT_EQ(last.trimmed(23), "");
  EXPECT_EQ(last.trimmed(24), "Hit any key to continue with IRQ test.");
  EXPECT_EQ(last.cursor_row, 25);
  EXPECT_EQ(last.cursor_column, 1);
}

TEST(RelayTest16Screen, FiltersNeverInstalledMarksEveryChannelLowAndFails) {
  auto bench = sim::healthy_tervo16_bench();
  // The simulated operator ignores the jumper prompts, so the second pass measures 300 again,
  // below the lower limit of 1200.
  bench.habits.follows_filter_prompts = false;
  ProgramRun run(bench, station::ScriptKeySource({'a', 'b', 'c'}));
  ASSERT_EQ(run.run(&filter_test_after_loopback_state), 0);
  ASSERT_FALSE(run.key_waits().empty());
  const auto& last = run.key_waits().back();
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE(channel);
    char expected[64];
    std::snprintf(expected, sizeof expected, "  %3d      %8d    %8d  LOW", channel, 300, 300);
    EXPECT_EQ(last.trimmed(4 + channel), expected);
  }
  EXPECT_EQ(last.trimmed(21), " Test FAILED");
}

TEST(RelayTest16Screen, ChannelThatNeverFollowsShowsMinus6552AndHigh) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  StuckInputs stuck(0);
  const auto mapped = run.station().ports().map(0x300, 0x307, stuck);
  ASSERT_EQ(run.run(&filter_test_only), 0);
  ASSERT_FALSE(run.key_waits().empty());
  const auto& last = run.key_waits().back();
  // Both passes wrap in their first repetition, and -6552 lies above the upper limit of -52416.
  EXPECT_EQ(last.trimmed(4), "    0         -6552       -6552  HIGH");
  EXPECT_EQ(last.trimmed(21), " Test FAILED");
}

// A channel's average is its count over five repetitions divided by 5, truncated toward zero:
// the table shows that value and the judging uses it.
TEST(RelayTest16Screen, AverageIsTheCountOverFiveTruncatedAndJudgedAsShown) {
  using testing_support::CountedInputs;
  // The first case tells truncated from exact judging: 1503 / 5 is 300.6 and 6004 / 5 is 1200.8,
  // and four times 300.6 is 1202.4, so exact values would be marked LOW, while 300 and 1200 just
  // pass.
  const struct {
    const char* name;
    CountedInputs::FollowsAt follows_at;
    int channel, store1, store2;
    const char* mark;
    const char* verdict;
  } cases[] = {
      // 1503 / 5 and 6004 / 5: exactly four times, the band's lower end.
      {"remainders of 3 and 4", testing_support::uneven_counts(2, 1200), 2, 300, 1200, "",
       " Test PASSED"},
      {"wrap in the second repetition", testing_support::wrap_in_second_repetition(13), 13, -6553,
       -6553, "  HIGH", " Test FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
    CountedInputs board(c.follows_at);
    const auto mapped = run.station().ports().map(0x300, 0x307, board);
    ASSERT_EQ(run.run(&filter_test_only), 0);
    ASSERT_FALSE(run.key_waits().empty());
    const auto& last = run.key_waits().back();
    char expected[64];
    std::snprintf(expected, sizeof expected, "  %3d      %8d    %8d%s", c.channel, c.store1,
                  c.store2, c.mark);
    EXPECT_EQ(last.trimmed(4 + c.channel), expected);
    EXPECT_EQ(last.trimmed(21), c.verdict);
  }
}

TEST(RelayTest16Ports, WritesFiveTimesPerChannelAndLeavesTheLastBitSet) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  ASSERT_EQ(run.run(&filter_test_only), 0);
  std::vector<std::uint8_t> low_writes, high_writes;
  for (const auto& access : run.trace()) {
    if (access.kind != station::PortAccess::Kind::write) continue;
    if (access.port == 0x300) low_writes.push_back(access.value);
    if (access.port == 0x304) high_writes.push_back(access.value);
    EXPECT_TRUE(access.port == 0x300 || access.port == 0x304) << access.port;
  }
  // The sizes are asserted first because the iterator arithmetic below needs at least five
  // elements.
  ASSERT_EQ(low_writes.size(), 80u);  // 8 channels, 5 writes, 2 passes
  ASSERT_EQ(high_writes.size(), 80u);
  EXPECT_EQ((std::vector<std::uint8_t>(low_writes.begin(), low_writes.begin() + 5)),
            (std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ((std::vector<std::uint8_t>(high_writes.end() - 5, high_writes.end())),
            (std::vector<std::uint8_t>{0x80, 0x00, 0x80, 0x00, 0x80}));
  // Each port keeps the final write of its own last channel, bit 7, so both halves read 0x80.
  EXPECT_EQ(run.bench().tervo()->relays(), 0x8080);
}

}  // namespace
