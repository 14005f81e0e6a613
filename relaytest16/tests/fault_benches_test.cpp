// SPDX-License-Identifier: GPL-2.0-or-later
// Every shipped Tervo-16 bench run through relaytest16: each fault shows where its bench's comment
// says the operator will see it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "relaytest16/relaytest16.h"
#include "testing/bench_run.h"
#include "testing/loopback_table.h"
#include "testing/whole_run_keys.h"

namespace {

using testing_support::BenchRun;
using testing_support::loopback_differences;
using testing_support::relaytest16_keys;
using testing_support::ScreenShot;

// The key waits of a whole run: instructions, loopback table, the two filter prompts, the
// response-time table, the interrupt instructions, the interrupt test after one pass, the TTL
// display.
enum Wait { kInstructions, kLoopback, kFirstPrompt, kSecondPrompt, kTable, kIrqPrompt, kIrq, kTtl };

// The channels marked `mark` in the response-time table (channel i on row 4 + i after the scroll).
std::vector<int> marked(const ScreenShot& table, const std::string& mark) {
  std::vector<int> channels;
  for (int channel = 0; channel < 16; ++channel) {
    const std::string row = table.trimmed(4 + channel);
    EXPECT_EQ(std::stoi(row.substr(2, 3)), channel) << row;
    if (row.size() >= mark.size() + 2 && row.substr(row.size() - mark.size() - 2) == "  " + mark)
      channels.push_back(channel);
  }
  return channels;
}

// The interrupt steps on the screen that read "Failed"; every other one must read "Passed".
std::vector<int> failed_steps(const ScreenShot& screen) {
  std::vector<int> failed;
  for (int step = 0; step < 16; ++step) {
    const int row = step < 8 ? 8 + step : 9 + step;
    const std::string text = screen.trimmed(row).substr(9);
    const std::string bit = "Bit " + std::to_string(step) + " Interrupt ";
    EXPECT_EQ(text.rfind(bit, 0), 0u) << text;
    if (text.find("Failed. value=") != std::string::npos)
      failed.push_back(step);
    else
      EXPECT_NE(text.find("Passed. value="), std::string::npos) << text;
  }
  return failed;
}

const std::vector<int> kEveryStep{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// What the shipped benches' comments promise, one row per bench.
struct Promise {
  const char* file;
  std::map<int, std::vector<int>> loopback;  // differing Input digits by row
  std::vector<int> low;
  std::vector<int> high;
  std::vector<int> failed_steps;  // interrupt steps "Failed", on every pass
};

const Promise kPromises[] = {
    {"tervo16-healthy.toml", {}, {}, {}, {}},
    // Channel n is column 24 + 15 - n of the Input column.
    {"tervo16-relay3-stuck-on.toml", {{10, {36}}, {12, {36}}}, {}, {0, 1, 2, 3, 4, 5, 6, 7}, {3}},
    {"tervo16-relay9-dead.toml", {{14, {30}}, {16, {30}}}, {}, {9}, {9}},
    {"tervo16-input12-dead.toml", {{12, {27}}, {16, {27}}}, {}, {12}, {12}},
    {"tervo16-input6-stuck-on.toml", {{10, {33}}, {14, {33}}}, {}, {0, 1, 2, 3, 4, 5, 6, 7}, {6}},
    {"tervo16-crossed-4-5.toml", {{12, {34, 35}}, {14, {34, 35}}}, {}, {4, 5}, {}},
    {"tervo16-filter5-missing.toml", {}, {5}, {}, {}},
    {"tervo16-filter10-slow.toml", {}, {}, {10}, {}},
    {"tervo16-no-irq-jumper.toml", {}, {}, {}, kEveryStep},
    {"tervo16-irq-jumper-on-7.toml", {}, {}, {}, kEveryStep},
    {"tervo16-no-interrupt.toml", {}, {}, {}, kEveryStep},
    {"tervo16-cable-on-p1-only.toml",
     {{12, {25, 27, 29, 31}}, {14, {24, 26, 28, 30}}, {16, {24, 25, 26, 27, 28, 29, 30, 31}}},
     {},
     {8, 9, 10, 11, 12, 13, 14, 15},
     {8, 9, 10, 11, 12, 13, 14, 15}},
    {"tervo16-filters-never-fitted.toml",
     {},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {},
     {}},
};

TEST(RelayTest16Benches, EachFaultShowsWhereItsBenchSays) {
  for (const auto& promise : kPromises) {
    SCOPED_TRACE(promise.file);
    BenchRun run(promise.file, relaytest16_keys(), &relaytest16::main);
    ASSERT_EQ(run.status, 0) << run.run.exit_message();
    ASSERT_EQ(run.run.key_waits().size(), 8u);

    EXPECT_EQ(loopback_differences(run.at(kLoopback), 16), promise.loopback);

    const auto& table = run.at(kTable);
    EXPECT_EQ(marked(table, "LOW"), promise.low);
    EXPECT_EQ(marked(table, "HIGH"), promise.high);
    const bool passes = promise.low.empty() && promise.high.empty();
    EXPECT_EQ(table.trimmed(21), passes ? " Test PASSED" : " Test FAILED");

    EXPECT_EQ(failed_steps(run.at(kIrq)), promise.failed_steps);
    // The second pass clears the bits the first set: the same steps fail.
    BenchRun two_passes(promise.file, relaytest16_keys(2), &relaytest16::main);
    EXPECT_EQ(failed_steps(two_passes.at(kIrq)), promise.failed_steps);
  }
}

TEST(RelayTest16Benches, MissingFilterReadsWellUnderFourTimesTheUnfilteredCount) {
  BenchRun run("tervo16-filter5-missing.toml", relaytest16_keys(), &relaytest16::main);
  const std::string row = run.at(kTable).trimmed(4 + 5);
  // Only the first of its five waits is slowed, by channel 4's filtered input letting go.
  const double ratio = std::stod(row.substr(23, 8)) / std::stod(row.substr(11, 8));
  EXPECT_GE(ratio, 1.0) << row;
  EXPECT_LT(ratio, 2.5) << row;
}

TEST(RelayTest16Benches, SlowFilterReadsAboutTwentyTimesTheUnfilteredCount) {
  BenchRun run("tervo16-filter10-slow.toml", relaytest16_keys(), &relaytest16::main);
  const std::string row = run.at(kTable).trimmed(4 + 10);
  const double ratio = std::stod(row.substr(23, 8)) / std::stod(row.substr(11, 8));
  EXPECT_GT(ratio, 15.0) << row;
  EXPECT_LT(ratio, 25.0) << row;
}

}  // namespace
