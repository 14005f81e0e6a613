// SPDX-License-Identifier: GPL-2.0-or-later
// The shipped Tervo-8 benches run through relaytest8: each shows what its bench's comment says.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "relaytest8/relaytest8.h"
#include "testing/bench_run.h"
#include "testing/loopback_table.h"
#include "testing/whole_run_keys.h"

namespace {

using testing_support::BenchRun;
using testing_support::loopback_differences;
using testing_support::relaytest8_keys;
using testing_support::ScreenShot;

// The key waits of a whole run.
enum Wait {
  // The values index the recorded key waits from 0, so their order must follow the program's own;
  // an added or dropped wait shifts every later name.
  kLiveDisplay,
  kInstructions,
  kLoopback,
  kFirstPrompt,
  kSecondPrompt,
  kTable,
  kIrqPrompt,
  kIrq
};

// The channels whose row in the final response-time table (channel i on row 12 + i) ends in
// `mark`.
std::vector<int> marked(const ScreenShot& table, const std::string& mark) {
  std::vector<int> channels;
  for (int channel = 0; channel < 8; ++channel) {
    const std::string row = table.trimmed(12 + channel);
    EXPECT_EQ(row.substr(0, 5), "    " + std::to_string(channel)) << row;
    if (row.ends_with("  " + mark)) channels.push_back(channel);
  }
  return channels;
}

std::vector<int> failed_steps(const ScreenShot& screen) {
  std::vector<int> failed;
  for (int step = 0; step < 8; ++step) {
    // The step text starts after nine blank columns. If a row is shorter than that, substr throws,
    // so a step that was never drawn cannot pass for a successful one.
    const std::string text = screen.trimmed(8 + step).substr(9);
    EXPECT_EQ(text.rfind("Bit " + std::to_string(step) + " Interrupt ", 0), 0u) << text;
    if (text.find("Failed. value=") != std::string::npos) failed.push_back(step);
  }
  return failed;
}

TEST(RelayTest8Benches, HealthyBenchPassesEveryTestAndShowsItsTtlPattern) {
  BenchRun bench("tervo8-healthy.toml", relaytest8_keys(), &relaytest8::main);
  ASSERT_EQ(bench.status, 0) << bench.run.exit_message();
  ASSERT_EQ(bench.run.key_waits().size(), 8u);
  EXPECT_EQ(bench.at(kLiveDisplay).trimmed(10), "DATA=10100101");  // 0xA5, from 700 ms on
  EXPECT_TRUE(loopback_differences(bench.at(kLoopback), 8).empty());
  // Empty LOW and HIGH lists together mean that all eight channels fell inside the band.
  EXPECT_TRUE(marked(bench.at(kTable), "LOW").empty());
  EXPECT_TRUE(marked(bench.at(kTable), "HIGH").empty());
  EXPECT_EQ(bench.at(kTable).trimmed(21), " Test PASSED");
  EXPECT_TRUE(failed_steps(bench.at(kIrq)).empty());
}

TEST(RelayTest8Benches, DeadRelayShowsInItsDigitItsRowAndItsStep) {
  BenchRun bench("tervo8-relay2-dead.toml", relaytest8_keys(), &relaytest8::main);
  ASSERT_EQ(bench.status, 0) << bench.run.exit_message();
  // The input digits start at column 16 with bit 7, so bit 2 stands in column 21. Only the
  // patterns 0x55 on row 12 and 0xFF on row 16 set that bit; in 0x00 and 0xAA it is 0 anyway, so a
  // dead relay makes no difference there.
  EXPECT_EQ(loopback_differences(bench.at(kLoopback), 8),
            (std::map<int, std::vector<int>>{{12, {21}}, {16, {21}}}));
  EXPECT_TRUE(marked(bench.at(kTable), "LOW").empty());
  // The input never follows, so both averages are -6552. Six times that is -39312, and -6552 lies
  // above it, hence HIGH and not LOW.
  EXPECT_EQ(marked(bench.at(kTable), "HIGH"), std::vector<int>{2});
  EXPECT_EQ(bench.at(kTable).trimmed(14), "    2        -6552        -6552  HIGH");
  EXPECT_EQ(bench.at(kTable).trimmed(21), " Test FAILED");
  // Step 2 is the one that switches relay 2, so only there does the expected interrupt fail to
  // come.
  EXPECT_EQ(failed_steps(bench.at(kIrq)), std::vector<int>{2});
}

}  // namespace
