// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "relay/response_time.h"
#include "relaytest8/relaytest8.h"
#include "relaytest8/tests/key_scripts.h"
#include "testing/counted_inputs.h"
#include "testing/program_run.h"
#include "testing/relay_settings.h"

namespace {

using relaytest8_tests::kKeysBeforeSteps;
using relaytest8_tests::plain_keys;
using testing_support::ProgramRun;

// Key waits of a whole run: the filter test's two prompts and its closing text.
constexpr std::size_t kFirstPrompt = 3;
constexpr std::size_t kSecondPrompt = 4;
constexpr std::size_t kClosing = 5;

// The gaps are fixed at eight spaces and the numbers have no field width, so a longer first
// average pushes the second to the right. `mark` is appended as it is and brings its own leading
// spaces, or is empty for a channel that passes.
std::string row_text(int channel, int store1, int store2, const char* mark) {
  char text[80];
  std::snprintf(text, sizeof text, "%d        %d        %d%s", channel, store1, store2, mark);
  return text;
}

TEST(RelayTest8Judging, AcceptsThreeToSixTimesIncludingBothEnds) {
  const struct {
    // The verdict is 0 inside the band, 1 below three times store1 and 2 above six times. Negative
    // averages go through the same sums: for -6552 the ends are -19656 and -39312, so a store2 of
    // -6552 is not below the lower end but is above the upper one and gives 2.
    std::int16_t store1, store2, verdict;
  } cases[] = {
      {100, 300, 0},
      {100, 299, 1},
      {100, 600, 0},
      {100, 601, 2},
      {100, 450, 0},
      {100, 100, 1},
      {1, 5, 0},
      {-6552, -6552, 2},
      {300, -6552, 1},
      {-6552, 300, 2},
      {0, 0, 0},
      {0, 1, 2},
      // 6 x 6000 and 3 x 11000 leave the 16-bit range; the comparison still uses the product.
      {6000, 32767, 0},
      {11000, 32767, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.store1 << " / " << c.store2);
    EXPECT_EQ(relay::judge_channel(c.store1, c.store2, relaytest8::relay_test_edition), c.verdict);
  }
}

TEST(RelayTest8Table, HealthyBenchPassesAndTheLastViewHasScrolledOneRow) {
  ProgramRun run(sim::healthy_tervo8_bench(), plain_keys(kKeysBeforeSteps + 1));
  ASSERT_EQ(run.run(&relaytest8::main), 0);

  const auto& first = run.key_waits().at(kFirstPrompt);
  EXPECT_EQ(first.trimmed(1),
            "First, put filters in programmable mode, then hit any key to continue.");
  EXPECT_EQ(first.cursor_row, 2);
  const auto& second = run.key_waits().at(kSecondPrompt);
  EXPECT_EQ(second.trimmed(2), "Now enable all manual filters and press any key.");
  EXPECT_EQ(second.cursor_row, 4);

  // 300 reads per wait at one read a microsecond; the filters make it five times slower.
  const auto& view = run.key_waits().at(kClosing);
  // This prompt stood on row 2 at the second wait; finding it on row 1 shows the one scrolled row,
  // and the rows below are counted after that scroll.
  EXPECT_EQ(view.trimmed(1), "Now enable all manual filters and press any key.");
  EXPECT_EQ(view.trimmed(2), "");
  EXPECT_EQ(view.trimmed(3), "  Relay    No Filters    Filters");
  EXPECT_EQ(view.trimmed(4), "  _____    __________    _______");
  for (int row = 5; row <= 11; ++row) EXPECT_EQ(view.trimmed(row), "") << row;
  for (int channel = 0; channel < 8; ++channel) {
    SCOPED_TRACE(channel);
    // The four leading columns are checked apart because the next line drops them with substr(4).
    EXPECT_EQ(view.text(12 + channel, 1, 4), "    ");
    EXPECT_EQ(view.trimmed(12 + channel).substr(4), row_text(channel, 300, 1500, ""));
  }
  EXPECT_EQ(view.trimmed(20), "");
  EXPECT_EQ(view.trimmed(21), " Test PASSED");
  EXPECT_EQ(view.trimmed(22), "");
  EXPECT_EQ(view.trimmed(23), "");
  EXPECT_EQ(view.trimmed(24), "Hit any key to continue with IRQ test.");
  EXPECT_EQ(view.cursor_row, 25);
  EXPECT_EQ(view.cursor_column, 1);

  // The whole list is compared, so an action that is missing, added or out of order fails the
  // test.
  EXPECT_EQ(run.bench().simulated_operator()->actions(),
            (std::vector<std::string>{"filters out", "filters in", "IRQ jumper on 5"}));
}

// The band's ends on the bench: a filter exactly 3 or 6 times slower passes.
TEST(RelayTest8Table, FilterFactorOfTheBenchAgainstTheBand) {
  // `filtered` is 300 reads times the factor, and the band for 300 is 900 to 1800: 2.9 gives 870,
  // which is LOW, and 6.1 gives 1830, which is HIGH.
  const struct {
    double factor;
    int filtered;
    const char* mark;
    const char* verdict;
  } cases[] = {
      {2.9, 870, "  LOW", " Test FAILED"},
      {3.0, 900, "", " Test PASSED"},
      {6.0, 1800, "", " Test PASSED"},
      {6.1, 1830, "  HIGH", " Test FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    auto bench = sim::healthy_tervo8_bench();
    bench.tervo().timings.filter_factor = c.factor;
    ProgramRun run(bench, plain_keys(kKeysBeforeSteps + 1));
    ASSERT_EQ(run.run(&relaytest8::main), 0);
    const auto& view = run.key_waits().at(kClosing);
    for (int channel = 0; channel < 8; ++channel)
      EXPECT_EQ(view.trimmed(12 + channel).substr(4), row_text(channel, 300, c.filtered, c.mark))
          << channel;
    EXPECT_EQ(view.trimmed(21), c.verdict);
  }
}

// The first wait runs until the 16-bit count wraps to -32768; the other four repetitions add one
// each, giving -32764, and a fifth of that, truncated, is -6552. Both passes end alike, and -6552
// lies above 6 x -6552 = -39312, hence HIGH.
TEST(RelayTest8Table, ChannelThatNeverFollowsWrapsAndIsHigh) {
  auto bench = sim::healthy_tervo8_bench();
  bench.tervo().input_from[2] = -1;  // input 2 not wired to its relay
  ProgramRun run(bench, plain_keys(kKeysBeforeSteps + 1));
  ASSERT_EQ(run.run(&relaytest8::main), 0);
  const auto& view = run.key_waits().at(kClosing);
  EXPECT_EQ(view.trimmed(14).substr(4), row_text(2, -6552, -6552, "  HIGH"));
  EXPECT_EQ(view.trimmed(13).substr(4), row_text(1, 300, 1500, ""));
  EXPECT_EQ(view.trimmed(15).substr(4), row_text(3, 300, 1500, ""));
  EXPECT_EQ(view.trimmed(21), " Test FAILED");
}

// Runs the filter test without the rest of main; the settings object stays in scope until
// RelayTest() has returned.
void filter_test_only() {
  const testing_support::RelaySettings settings;
  relaytest8::RelayTest();
}

// A channel's average is its count over five repetitions divided by 5, truncated toward zero:
// the table shows that value and the judging uses it.
TEST(RelayTest8Table, AverageIsTheCountOverFiveTruncatedAndJudgedAsShown) {
  using testing_support::CountedInputs;
  // The first case depends on truncating before judging: 900 is exactly 3 x 300, while 900.8 would
  // fall below 3 x 300.6 = 901.8. In the second the wrap leaves only three repetitions to add one
  // each: -32768 + 3 = -32765, and a fifth of that is -6553.
  const struct {
    const char* name;
    CountedInputs::FollowsAt follows_at;
    int channel, store1, store2;
    const char* mark;
    const char* verdict;
  } cases[] = {
      // 1503 / 5 and 4504 / 5: exactly three times, the band's lower end.
      {"remainders of 3 and 4", testing_support::uneven_counts(2, 900), 2, 300, 900, "",
       " Test PASSED"},
      {"wrap in the second repetition", testing_support::wrap_in_second_repetition(5), 5, -6553,
       -6553, "  HIGH", " Test FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three keys answer the filter test's two prompts and its closing text.
    ProgramRun run(sim::healthy_tervo8_bench(), plain_keys(3));
    CountedInputs board(c.follows_at);
    // `mapped` is declared after `board`, so it is destroyed first and `board` outlives it.
    const auto mapped = run.station().ports().map(0x300, 0x307, board);
    ASSERT_EQ(run.run(&filter_test_only), 0);
    ASSERT_FALSE(run.key_waits().empty());
    // kClosing counts the waits of a whole run and does not fit here; the closing text is simply
    // the last wait.
    const auto& view = run.key_waits().back();
    EXPECT_EQ(view.trimmed(12 + c.channel).substr(4),
              row_text(c.channel, c.store1, c.store2, c.mark));
    EXPECT_EQ(view.trimmed(21), c.verdict);
  }
}

TEST(RelayTest8Ports, FiveWritesPerChannelOnBasePlusZeroAndPollsOnlyBasePlusOne) {
  ProgramRun run(sim::healthy_tervo8_bench(), plain_keys(kKeysBeforeSteps + 1));
  ASSERT_EQ(run.run(&relaytest8::main), 0);
  const std::uint64_t from = run.key_waits().at(kFirstPrompt).now_ns;
  const std::uint64_t to = run.key_waits().at(kClosing).now_ns;
  std::vector<std::uint8_t> written;
  for (const auto& access : run.trace()) {
    if (access.time_ns < from || access.time_ns >= to) continue;  // the hook comes at `to`
    if (access.kind == station::PortAccess::Kind::write) {
      EXPECT_EQ(access.port, 0x300);
      written.push_back(access.value);
    } else {
      EXPECT_EQ(access.port, 0x301);
    }
  }
  std::vector<std::uint8_t> expected;
  // Two passes, without filters and with them, write five times per channel, starting with the
  // relay on: channel 3 gives 08 00 08 00 08. No extra zero stands between channels, so the total
  // is 2 x 8 x 5 = 80 writes.
  for (int pass = 0; pass < 2; ++pass)
    for (int channel = 0; channel < 8; ++channel) {
      const auto bit = static_cast<std::uint8_t>(1 << channel);
      expected.insert(expected.end(), {bit, 0, bit, 0, bit});
    }
  EXPECT_EQ(written, expected);
}

}  // namespace
