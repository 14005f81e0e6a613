// SPDX-License-Identifier: GPL-2.0-or-later
// The response-time and filter test over the two editions that run it: what each shows, judges
// and writes, from the table of its differences.
#include "relay/response_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "relaytest16/relaytest16.h"
#include "relaytest8/relaytest8.h"
#include "relaytest8/tests/key_scripts.h"
#include "station/platform.h"
#include "testing/counted_inputs.h"
#include "testing/program_run.h"
#include "testing/relay_settings.h"

namespace {

using testing_support::CountedInputs;
using testing_support::ProgramRun;
using testing_support::RelaySettings;

struct JudgingCase {
  std::int16_t store1, store2, verdict;  // 0 within limits, 1 LOW, 2 HIGH
};

struct FactorCase {
  double factor;  // the bench's filter factor
  int filtered;   // the average with the filters in
  const char* mark;
  const char* verdict;
};

// One edition as the tests see it.
struct Edition {
  const char* name;
  const relay::RelayTestEdition& table;
  sim::BenchConfig (*healthy_bench)();
  // The program's filter test entered as on its own, and a run that reaches it the way the
  // program does; the key waits of the latter begin with the filter test's first prompt at
  // `first_prompt`, followed by the second prompt and the closing text.
  void (*filter_test_only)();
  void (*run_through_filter_test)();
  std::size_t keys_through_filter_test;
  std::size_t first_prompt;
  bool run_ends_with_filter_test;
  // The two prompts as the screen shows them.
  const char* first_prompt_text;
  const char* second_prompt_text;
  // The closing view: what the scroll left above the table's heading, the heading's row and the
  // row of channel 0.
  std::vector<std::string> above_heading;
  int heading_row;
  int table_row;
  // A channel's line on the closing view, as trimmed.
  std::string (*row_line)(int channel, int store1, int store2, const char* mark);
  std::vector<std::string> operator_actions;  // after the run through the filter test
  std::vector<JudgingCase> judging;
  std::vector<FactorCase> band_ends;
  int lower_band_end;  // the filtered average at exactly low_factor times 300
  int wrap_channel;    // a channel whose count wraps in its second repetition
  std::optional<std::uint16_t> relays_after;  // the relays once a run that ends there is over
};

using relaytest8_tests::plain_keys;

void relaytest16_filter_test_only() {
  const RelaySettings settings;
  relaytest16::RelayTest();
}

// relaytest16 enters its filter test from the loopback test's cleared screen with all relays on.
void relaytest16_after_loopback_state() {
  const RelaySettings settings;
  station::outportb(0x300, 0xFF);
  station::outportb(0x304, 0xFF);
  station::delay(10);
  relaytest16::RelayTest();
}

void relaytest8_filter_test_only() {
  const RelaySettings settings;
  relaytest8::RelayTest();
}

std::string relaytest16_row(int channel, int store1, int store2, const char* mark) {
  char text[80];
  std::snprintf(text, sizeof text, "  %3d      %8d    %8d%s", channel, store1, store2, mark);
  return text;
}

std::string relaytest8_row(int channel, int store1, int store2, const char* mark) {
  char text[80];
  std::snprintf(text, sizeof text, "    %d        %d        %d%s", channel, store1, store2, mark);
  return text;
}

const Edition kRelaytest16{
    .name = "relaytest16",
    .table = relaytest16::relay_test_edition,
    .healthy_bench = &sim::healthy_tervo16_bench,
    .filter_test_only = &relaytest16_filter_test_only,
    .run_through_filter_test = &relaytest16_after_loopback_state,
    .keys_through_filter_test = 3,
    .first_prompt = 0,
    .run_ends_with_filter_test = true,
    .first_prompt_text = "Verify FLT jumpers are OFF, then hit any key to continue.",
    .second_prompt_text = "Install FLT jumpers and press any key.",
    .above_heading = {},
    .heading_row = 1,
    .table_row = 4,
    .row_line = &relaytest16_row,
    .operator_actions = {"filters out", "filters in"},
    .judging = {{300, 1200, 0},   {300, 2400, 0},    {300, 1199, 1},   {300, 2401, 2},
                {300, 1500, 0},   {300, 300, 1},     {1, 4, 0},        {1, 3, 1},
                {1, 8, 0},        {1, 9, 2},         {5000, 20000, 0}, {5000, 32767, 0},
                {5000, 19999, 1}, {-6552, -6552, 2}, {300, -6552, 1},  {-6553, -6553, 2},
                {-6552, 300, 2},  {0, 0, 0},         {0, 1, 2},        {1, 0, 1}},
    .band_ends = {{3.5, 1050, "  LOW", " Test FAILED"},
                  {4.0, 1200, "", " Test PASSED"},
                  {8.0, 2400, "", " Test PASSED"},
                  {8.5, 2550, "  HIGH", " Test FAILED"}},
    .lower_band_end = 1200,
    .wrap_channel = 13,
    .relays_after = 0x8080,
};

const Edition kRelaytest8{
    .name = "relaytest8",
    .table = relaytest8::relay_test_edition,
    .healthy_bench = &sim::healthy_tervo8_bench,
    .filter_test_only = &relaytest8_filter_test_only,
    .run_through_filter_test = &relaytest8::main,
    // Through the interrupt test's instructions, and one more for its steps to pass.
    .keys_through_filter_test = relaytest8_tests::kKeysBeforeSteps + 1,
    .first_prompt = 3,
    .run_ends_with_filter_test = false,
    .first_prompt_text = "First, put filters in programmable mode, then hit any key to continue.",
    .second_prompt_text = "Now enable all manual filters and press any key.",
    .above_heading = {"Now enable all manual filters and press any key.", ""},
    .heading_row = 3,
    .table_row = 12,
    .row_line = &relaytest8_row,
    .operator_actions = {"filters out", "filters in", "IRQ jumper on 5"},
    // 6 x 6000 and 3 x 11000 leave the 16-bit range; the comparison still uses the product.
    .judging = {{100, 300, 0},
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
                {6000, 32767, 0},
                {11000, 32767, 1}},
    .band_ends = {{2.9, 870, "  LOW", " Test FAILED"},
                  {3.0, 900, "", " Test PASSED"},
                  {6.0, 1800, "", " Test PASSED"},
                  {6.1, 1830, "  HIGH", " Test FAILED"}},
    .lower_band_end = 900,
    .wrap_channel = 5,
    .relays_after = std::nullopt,
};

class ResponseTime : public ::testing::TestWithParam<const Edition*> {
 protected:
  const Edition& edition() const { return *GetParam(); }
  const testing_support::ScreenShot& closing_view(const ProgramRun& run) const {
    return run.key_waits().at(edition().first_prompt + 2);
  }
  int channels() const { return edition().table.channels; }
};

TEST_P(ResponseTime, JudgingBandIncludesBothEndsAndNothingBeyond) {
  for (const auto& c : edition().judging)
    EXPECT_EQ(relay::judge_channel(c.store1, c.store2, edition().table), c.verdict)
        << c.store1 << " / " << c.store2;
}

TEST_P(ResponseTime, HealthyBenchPassesAndTheClosingViewHasScrolled) {
  const Edition& e = edition();
  ProgramRun run(e.healthy_bench(), plain_keys(e.keys_through_filter_test));
  ASSERT_EQ(run.run(e.run_through_filter_test), 0);
  if (e.run_ends_with_filter_test) {
    ASSERT_EQ(run.key_waits().size(), e.first_prompt + 3);
  }

  const auto& first = run.key_waits().at(e.first_prompt);
  EXPECT_EQ(first.trimmed(1), e.first_prompt_text);
  EXPECT_EQ(first.cursor_row, 2);
  const auto& second = run.key_waits().at(e.first_prompt + 1);
  EXPECT_EQ(second.trimmed(2), e.second_prompt_text);
  EXPECT_EQ(second.cursor_row, 4);

  // 300 reads per wait at one read a microsecond; the filters make it five times slower.
  const auto& view = run.key_waits().at(e.first_prompt + 2);
  for (std::size_t i = 0; i < e.above_heading.size(); ++i)
    EXPECT_EQ(view.trimmed(static_cast<int>(i) + 1), e.above_heading[i]);
  EXPECT_EQ(view.trimmed(e.heading_row), "  Relay    No Filters    Filters");
  EXPECT_EQ(view.trimmed(e.heading_row + 1), "  _____    __________    _______");
  for (int row = e.heading_row + 2; row < e.table_row; ++row) EXPECT_EQ(view.trimmed(row), "");
  for (int channel = 0; channel < channels(); ++channel)
    EXPECT_EQ(view.trimmed(e.table_row + channel), e.row_line(channel, 300, 1500, "")) << channel;
  EXPECT_EQ(view.trimmed(20), "");
  EXPECT_EQ(view.trimmed(21), " Test PASSED");
  EXPECT_EQ(view.trimmed(22), "");
  EXPECT_EQ(view.trimmed(23), "");
  EXPECT_EQ(view.trimmed(24), "Hit any key to continue with IRQ test.");
  EXPECT_EQ(view.cursor_row, 25);
  EXPECT_EQ(view.cursor_column, 1);

  EXPECT_EQ(run.bench().simulated_operator()->actions(), e.operator_actions);
}

TEST_P(ResponseTime, FilterFactorOfTheBenchAgainstTheBandsEnds) {
  const Edition& e = edition();
  for (const auto& c : e.band_ends) {
    SCOPED_TRACE(c.factor);
    auto bench = e.healthy_bench();
    bench.tervo().timings.filter_factor = c.factor;
    ProgramRun run(bench, plain_keys(e.keys_through_filter_test));
    ASSERT_EQ(run.run(e.run_through_filter_test), 0);
    const auto& view = closing_view(run);
    for (int channel = 0; channel < channels(); ++channel)
      EXPECT_EQ(view.trimmed(e.table_row + channel), e.row_line(channel, 300, c.filtered, c.mark))
          << channel;
    EXPECT_EQ(view.trimmed(21), c.verdict);
  }
}

TEST_P(ResponseTime, FiltersNeverInstalledMarksEveryChannelLowAndFails) {
  const Edition& e = edition();
  auto bench = e.healthy_bench();
  bench.habits.follows_filter_prompts = false;
  ProgramRun run(bench, plain_keys(e.keys_through_filter_test));
  ASSERT_EQ(run.run(e.run_through_filter_test), 0);
  const auto& view = closing_view(run);
  for (int channel = 0; channel < channels(); ++channel)
    EXPECT_EQ(view.trimmed(e.table_row + channel), e.row_line(channel, 300, 300, "  LOW"))
        << channel;
  EXPECT_EQ(view.trimmed(21), " Test FAILED");
}

// Inputs that never show the pattern written (a board whose inputs are stuck).
class StuckInputs final : public station::PortDevice {
 public:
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
  std::uint8_t last_ = 0;
};

// A channel that never follows counts until the 16-bit count wraps: -32764 over five, -6552.
TEST_P(ResponseTime, ChannelThatNeverFollowsShowsMinus6552AndHigh) {
  const Edition& e = edition();
  {
    SCOPED_TRACE("inputs stuck at FF");
    ProgramRun run(e.healthy_bench(), plain_keys(3));
    StuckInputs stuck(0);
    const auto mapped = run.station().ports().map(0x300, 0x307, stuck);
    ASSERT_EQ(run.run(e.filter_test_only), 0);
    ASSERT_FALSE(run.key_waits().empty());
    const auto& view = run.key_waits().back();
    EXPECT_EQ(view.trimmed(e.table_row), e.row_line(0, -6552, -6552, "  HIGH"));
    EXPECT_EQ(view.trimmed(21), " Test FAILED");
  }
  {
    SCOPED_TRACE("input 2 not wired to its relay");
    auto bench = e.healthy_bench();
    bench.tervo().input_from[2] = -1;
    ProgramRun run(bench, plain_keys(e.keys_through_filter_test));
    ASSERT_EQ(run.run(e.run_through_filter_test), 0);
    const auto& view = closing_view(run);
    EXPECT_EQ(view.trimmed(e.table_row + 2), e.row_line(2, -6552, -6552, "  HIGH"));
    EXPECT_EQ(view.trimmed(e.table_row + 1), e.row_line(1, 300, 1500, ""));
    EXPECT_EQ(view.trimmed(e.table_row + 3), e.row_line(3, 300, 1500, ""));
    EXPECT_EQ(view.trimmed(21), " Test FAILED");
  }
}

// A channel's average is its count over five repetitions divided by 5, truncated toward zero:
// the table shows that value and the judging uses it.
TEST_P(ResponseTime, AverageIsTheCountOverFiveTruncatedAndJudgedAsShown) {
  const Edition& e = edition();
  const struct {
    const char* name;
    CountedInputs::FollowsAt follows_at;
    int channel, store1, store2;
    const char* mark;
    const char* verdict;
  } cases[] = {
      // 1503 / 5 and, with the filters, 5 x the band's lower end + 4: exactly that end.
      {"remainders of 3 and 4", testing_support::uneven_counts(2, e.lower_band_end), 2, 300,
       e.lower_band_end, "", " Test PASSED"},
      {"wrap in the second repetition", testing_support::wrap_in_second_repetition(e.wrap_channel),
       e.wrap_channel, -6553, -6553, "  HIGH", " Test FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(e.healthy_bench(), plain_keys(3));
    CountedInputs board(c.follows_at);
    const auto mapped = run.station().ports().map(0x300, 0x307, board);
    ASSERT_EQ(run.run(e.filter_test_only), 0);
    ASSERT_FALSE(run.key_waits().empty());
    const auto& view = run.key_waits().back();
    EXPECT_EQ(view.trimmed(e.table_row + c.channel),
              e.row_line(c.channel, c.store1, c.store2, c.mark));
    EXPECT_EQ(view.trimmed(21), c.verdict);
  }
}

// Channel i is bit (i mod 8) of base+0 and base+1, or of base+4 and base+5 for i > 7: five writes
// each, in two passes, and nothing but the channel's input is read meanwhile.
TEST_P(ResponseTime, FiveWritesPerChannelAndPollsOnlyItsInput) {
  const Edition& e = edition();
  ProgramRun run(e.healthy_bench(), plain_keys(e.keys_through_filter_test));
  ASSERT_EQ(run.run(e.run_through_filter_test), 0);
  const std::uint64_t from = run.key_waits().at(e.first_prompt).now_ns;
  const std::uint64_t to = closing_view(run).now_ns;
  using Write = std::pair<std::uint16_t, std::uint8_t>;  // port, value
  std::vector<Write> written, expected;
  std::vector<std::uint16_t> unexpected_reads;
  for (int pass = 0; pass < 2; ++pass)
    for (int channel = 0; channel < channels(); ++channel) {
      const auto port = static_cast<std::uint16_t>(channel < 8 ? 0x300 : 0x304);
      const auto bit = static_cast<std::uint8_t>(1 << (channel % 8));
      for (std::uint8_t value : {bit, std::uint8_t{0}, bit, std::uint8_t{0}, bit})
        expected.push_back({port, value});
    }
  std::uint16_t input = 0x301;
  for (const auto& access : run.trace()) {
    if (access.time_ns < from || access.time_ns >= to) continue;  // the hook comes at `to`
    if (access.kind == station::PortAccess::Kind::write) {
      written.push_back({access.port, access.value});
      input = static_cast<std::uint16_t>(access.port + 1);
    } else if (access.port != input) {
      unexpected_reads.push_back(access.port);
    }
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(unexpected_reads, std::vector<std::uint16_t>{});
  if (e.relays_after) {
    EXPECT_EQ(run.bench().tervo()->relays(), *e.relays_after);
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, ResponseTime, ::testing::Values(&kRelaytest16, &kRelaytest8),
                         [](const auto& info) { return std::string(info.param->name); });

// The poll of one channel itself, the same in both editions.
TEST(ResponseTimePoll, StopsWhenCountWrapsAndAveragesMinus6552) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  StuckInputs stuck(0);
  const auto mapped = run.station().ports().map(0x300, 0x307, stuck);
  const RelaySettings settings;
  EXPECT_EQ(relay::measure_channel(0), -32764);
  // The first repetition makes 32768 reads, each later one a single read.
  EXPECT_EQ(run.trace().size(), 5u + 32768u + 4u);
}

TEST(ResponseTimePoll, WrapInALaterRepetitionAveragesMinus6553) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b', 'c'}));
  StuckInputs stuck(1);  // the first repetition matches at its first read
  const auto mapped = run.station().ports().map(0x300, 0x307, stuck);
  const RelaySettings settings;
  const std::int16_t count = relay::measure_channel(3);
  EXPECT_EQ(count, -32765);
  EXPECT_EQ(count / 5, -6553);
}

}  // namespace
