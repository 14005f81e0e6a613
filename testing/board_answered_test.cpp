// SPDX-License-Identifier: GPL-2.0-or-later
// "No board answered" is a verdict only an empty slot may earn: every program on every shipped
// bench that has a board hears it, and on the empty slot hears nothing but FF. The bench's tally
// of the board's reads is checked against the trace of the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "runner/board_verdict.h"
#include "testing/bench_run.h"
#include "testing/program_run.h"
#include "testing/shipped_runs.h"

namespace {

using testing_support::ShippedRun;

class EveryShippedRun : public ::testing::TestWithParam<ShippedRun> {};

TEST_P(EveryShippedRun, SaysNoBoardAnsweredOnlyWhenTheSlotIsEmpty) {
  const ShippedRun& c = GetParam();
  const auto bench = testing_support::shipped_bench(c.bench + ".toml");
  testing_support::ProgramRun run(bench, c.program->keys());
  ASSERT_EQ(run.run(c.program->main), 0) << run.exit_message();

  const auto board_reads = testing_support::accesses_in(run.trace(), 0x300, 0x307);
  std::uint64_t reads = 0;
  bool answered = false;
  for (const auto& access : board_reads) {
    if (access.kind != station::PortAccess::Kind::read) continue;
    ++reads;
    answered |= access.value != 0xFF;
  }
  const station::ReadTally tally = run.bench().board_reads();
  EXPECT_EQ(tally.answered, answered);
  ASSERT_GT(tally.reads, 0u);
  // Every read is counted until the board answers; then only the open bus around it.
  if (answered)
    EXPECT_LE(tally.reads, reads);
  else
    EXPECT_EQ(tally.reads, reads);

  const std::string line = runner::no_board_line(c.program->name, tally, true);
  if (bench.board() == sim::BoardKind::none) {
    EXPECT_EQ(line, std::string(c.program->name) +
                        ": no board answered at ports 0x300-0x307 (all " + std::to_string(reads) +
                        " reads returned FF): check that the board is fitted, set to base "
                        "address 300 hex, seated and powered, and that its cable is connected");
    EXPECT_EQ(runner::no_board_line(c.program->name, tally, false), "")
        << "a run cut short is not judged";
  } else {
    EXPECT_EQ(line, "") << "a board was fitted";
  }
}

INSTANTIATE_TEST_SUITE_P(ShippedBenches, EveryShippedRun,
                         ::testing::ValuesIn(testing_support::every_shipped_run()),
                         [](const auto& info) {
                           std::string name =
                               std::string(info.param.program->name) + "_" + info.param.bench;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A bench no program runs on would escape the check above and the golden record.
TEST(ShippedBenches, EachHasAProgramThatRunsOnIt) {
  const auto runs = testing_support::every_shipped_run();
  for (const std::string& bench : testing_support::shipped_bench_names()) {
    EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](const ShippedRun& run) {
      return run.bench == bench;
    })) << bench;
  }
}

}  // namespace
