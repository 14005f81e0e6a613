// SPDX-License-Identifier: GPL-2.0-or-later
// Every shipped Quarn-16 bench run through cospoll: each fault shows on the passes its bench's
// comment names, with the message it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cospoll/cospoll.h"
#include "testing/bench_run.h"
#include "testing/program_run.h"

namespace {

constexpr std::uint64_t kMs = 1'000'000;

const std::string kMessageA = "calculated change doesn't match status register on port a: ";
const std::string kMessageB = "calculated change doesn't match status register on port b: ";
const std::string kStatusA =
    "base+7 doesn't indicate COS on port A but calculation expects it: +7=";
const std::string kStatusB =
    "base+7 doesn't indicate COS on port B but calculation expects it: +7=";

std::string hex(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// One pass as the program showed it: its messages, the values and old-values lines, and the
// rows where the messages stand.
struct Pass {
  std::vector<std::string> messages;  // without their "\r\n"
  unsigned cos_a = 0, cos_b = 0, status = 0, calc_a = 0, calc_b = 0;
  std::vector<std::string> rows;  // rows[r]: screen row r (1-based) at the end of the pass

  bool shows(const std::string& start) const {
    for (const auto& message : messages)
      if (message.starts_with(start)) return true;
    return false;
  }
};

class PassLog final : public station::ConsoleObserver {
 public:
  explicit PassLog(station::Station& station) : station_(station) {}

  void text_written(std::string_view text) override {
    const auto field = [&](std::size_t at) {
      return static_cast<unsigned>(std::stoul(std::string(text.substr(at, 2)), nullptr, 16));
    };
    if (text.starts_with("calculated change") || text.starts_with("base+7 doesn't")) {
      current_.messages.emplace_back(text.substr(0, text.find('\r')));
    } else if (text.starts_with("portA:")) {
      current_.cos_a = field(14);
      current_.cos_b = field(31);
      current_.status = field(40);
    } else if (text.starts_with("old A:")) {
      current_.calc_a = field(14);
      current_.calc_b = field(31);
      current_.rows.resize(station::Screen::kRows + 1);
      for (int row = 15; row <= station::Screen::kRows; ++row)
        current_.rows[row] = station_.screen().row_text(row);
      passes.push_back(std::move(current_));
      current_ = {};
    }
  }

  std::vector<Pass> passes;

 private:
  station::Station& station_;
  Pass current_;
};

using testing_support::ProgramRun;

struct BenchRun {
  // The key that ends the run comes after `run_ns` of bench time.
  explicit BenchRun(const std::string& bench_file, std::uint64_t run_ns = 500 * kMs)
      : run(testing_support::shipped_bench(bench_file),
            station::ScriptKeySource().press_at(run_ns, 'q')),
        log(run.station()) {
    run.stop_trace();  // hundreds of thousands of passes
    run.station().add_observer(&log);
    status = run.run(&cospoll::main);
    run.station().remove_observer(&log);
  }
  ProgramRun run;
  PassLog log;
  int status = -1;
};

TEST(CospollBenches, HealthyBenchShowsNoMessageWhileItsInputsChange) {
  BenchRun bench("quarn16-healthy.toml", 1500 * kMs);
  ASSERT_EQ(bench.status, 0);
  int changes = 0;
  for (const auto& pass : bench.log.passes) {
    EXPECT_TRUE(pass.messages.empty()) << pass.messages.front();
    changes += pass.calc_a != 0 || pass.calc_b != 0;
  }
  EXPECT_GE(changes, 3);
}

TEST(CospollBenches, LatchMissingABitGivesPortAItsMessageOnThePassesWhereThatBitChanges) {
  BenchRun bench("quarn16-latch-a-misses-bit-2.toml");
  ASSERT_EQ(bench.status, 0);
  int with_bit = 0, alone = 0;
  for (const auto& pass : bench.log.passes) {
    const bool changed = pass.calc_a & 0x04;
    with_bit += changed;
    EXPECT_EQ(pass.shows(kMessageA), changed);
    EXPECT_FALSE(pass.shows(kMessageB));
    if (!changed) continue;
    const std::string message = kMessageA + hex(pass.calc_a) + "!=" + hex(pass.calc_a & ~0x04u);
    EXPECT_EQ(pass.rows[15].substr(0, message.size()), message);
    if (pass.calc_a == 0x04) {
      // Nothing reached the latch, so status does not show the change either: check 3, on
      // row 18 below check 1's two rows and check 2's one.
      ++alone;
      EXPECT_EQ(pass.rows[18].substr(0, kStatusA.size()), kStatusA) << pass.rows[18];
    }
  }
  EXPECT_GE(with_bit, 3);
  EXPECT_GE(alone, 1);
}

TEST(CospollBenches, StatusBitThatNeverSetsFailsTheLastCheckOnEveryPassWherePortBChanges) {
  BenchRun bench("quarn16-status-b-never-sets.toml");
  ASSERT_EQ(bench.status, 0);
  int changed_b = 0;
  for (const auto& pass : bench.log.passes) {
    EXPECT_FALSE(pass.shows(kMessageA));
    EXPECT_FALSE(pass.shows(kMessageB));
    EXPECT_FALSE(pass.shows(kStatusA));
    EXPECT_EQ(pass.shows(kStatusB), pass.calc_b != 0);
    if (pass.calc_b == 0) continue;
    ++changed_b;
    EXPECT_EQ(pass.status & 0x02, 0u);
    ASSERT_FALSE(pass.messages.empty());
    EXPECT_EQ(pass.messages.back(), kStatusB + hex(pass.status));
  }
  EXPECT_GE(changed_b, 5);
}

TEST(CospollBenches, GlitchingInputShowsInTheLatchButNeverInTheCalculation) {
  BenchRun bench("quarn16-input-a5-glitches.toml");
  ASSERT_EQ(bench.status, 0);
  int glitches = 0;
  for (const auto& pass : bench.log.passes) {
    EXPECT_FALSE(pass.shows(kMessageB));
    if (!pass.shows(kMessageA)) continue;
    EXPECT_EQ(pass.cos_a ^ pass.calc_a, 0x20u);
    if (pass.calc_a == 0) {
      ++glitches;
      EXPECT_EQ(pass.rows[15].substr(0, kMessageA.size() + 6), kMessageA + "00!=20");
    }
  }
  EXPECT_GE(glitches, 5);
}

TEST(CospollBenches, ChangesInsideAPollMismatchOnASoundBoard) {
  BenchRun bench("quarn16-changes-during-polls.toml");
  ASSERT_EQ(bench.status, 0);
  // A change that lands between the read of port A and the read of its latch is in the latch a
  // pass early: that pass shows the latch ahead of the calculation, the next the other way round.
  const auto& passes = bench.log.passes;
  int races = 0;
  for (std::size_t i = 0; i + 1 < passes.size(); ++i) {
    const unsigned early = passes[i].cos_a & ~passes[i].calc_a;
    if (early == 0) continue;
    ++races;
    EXPECT_TRUE(passes[i].shows(kMessageA)) << "pass " << i;
    EXPECT_EQ(passes[i + 1].calc_a & early, early) << "pass " << i + 1;
    EXPECT_EQ(passes[i + 1].cos_a & early, 0u) << "pass " << i + 1;
    EXPECT_TRUE(passes[i + 1].shows(kMessageA)) << "pass " << i + 1;
  }
  EXPECT_GE(races, 1);
}

}  // namespace
