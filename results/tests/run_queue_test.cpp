// SPDX-License-Identifier: GPL-2.0-or-later
// The station's queue when one of its runs can never be written (it is not a run's report): it
// stays in the queue, and neither holds back the runs queued after it nor is taken for a fault
// of the run that has just been written.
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

}  // namespace
