// SPDX-License-Identifier: GPL-2.0-or-later
// The station's queue as a program run sends it: a run that can never be written (it is not a
// run's report) stays, and neither holds back the runs queued after it nor is taken for a fault
// of the run just written; a backlog goes a few runs at a time.
#include <gtest/gtest.h>

#include "results/recording.h"
#include "results/run_queue.h"
#include "results/sqlite_database.h"
#include "results/tests/sample_runs.h"
#include "testing/scratch_folder.h"

namespace {

using results_testing::report_of;

TEST(RunQueue, ARunThatIsNoReportStaysAndHoldsNothingBack) {
  testing_support::ScratchFolder scratch;
  const results::Destination destination{results::Database::Backend::sqlite,
                                         (scratch.path() / "results.sqlite").string()};
  const results::Recording recording{destination, (scratch.path() / "queue.sqlite").string()};
  {
    results::RunQueue queue(recording.queue_path);
    queue.keep({"a-no-report", destination, "{\"program\": \"relaytest16\"}", "left by a test"});
    results_testing::SampleRun waiting;
    waiting.dut = "SN-waiting";
    queue.keep({"b-waiting", destination, report_of(waiting), "left by a test"});
  }
  results_testing::SampleRun now;
  now.dut = "SN-now";
  EXPECT_EQ(results::record_run(recording, report_of(now)), "");

  auto database = results::open_sqlite(destination.target, false);
  const auto duts = database->query("SELECT dut FROM runs ORDER BY dut");
  ASSERT_EQ(duts.size(), 2u);
  EXPECT_EQ(duts[0][0], "SN-now");
  EXPECT_EQ(duts[1][0], "SN-waiting");
  results::RunQueue queue(recording.queue_path);
  const auto left = queue.waiting();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].run_id, "a-no-report");
}

// After a long outage many runs wait; a program run's end sends a few of them, not all, so the
// operator is not kept waiting for the backlog, which the next runs or sync take on.
TEST(RunQueue, ARunSendsAFewOfTheRunsThatWait) {
  testing_support::ScratchFolder scratch;
  const results::Destination destination{results::Database::Backend::sqlite,
                                         (scratch.path() / "results.sqlite").string()};
  const results::Recording recording{destination, (scratch.path() / "queue.sqlite").string()};
  constexpr std::size_t kWaiting = 45;
  {
    results::RunQueue queue(recording.queue_path);
    for (std::size_t n = 0; n < kWaiting; ++n) {
      results_testing::SampleRun run;
      run.dut = "SN-" + std::to_string(n);
      queue.keep({"queued-" + std::to_string(n), destination, report_of(run), "left by a test"});
    }
  }
  const auto waiting = [&] { return results::RunQueue(recording.queue_path).waiting().size(); };
  ASSERT_EQ(results::record_run(recording, report_of({})), "");
  EXPECT_EQ(waiting(), kWaiting - results::kQueuedSentPerRun);
  ASSERT_EQ(results::record_run(recording, report_of({})), "");
  ASSERT_EQ(results::record_run(recording, report_of({})), "");
  EXPECT_EQ(waiting(), 0u);
  auto database = results::open_sqlite(destination.target, false);
  EXPECT_EQ(database->query("SELECT count(*) FROM runs").at(0).at(0), std::to_string(kWaiting + 3));
}

}  // namespace
