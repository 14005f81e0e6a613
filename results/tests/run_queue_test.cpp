// SPDX-License-Identifier: GPL-2.0-or-later
// The station's queue as a program run sends it: a run that can never be written (it is not a
// run's report) stays, and neither holds back the runs queued after it nor is taken for a fault
// of the run just written; a backlog goes a few runs at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "results/recording.h"
#include "results/run_queue.h"
#include "results/schema.h"
#include "results/sqlite_database.h"
#include "results/tests/private_mounts.h"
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
  EXPECT_EQ(results::record_run(recording, report_of(now)).why(), "");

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
  ASSERT_EQ(results::record_run(recording, report_of({})).why(), "");
  EXPECT_EQ(waiting(), kWaiting - results::kQueuedSentPerRun);
  ASSERT_EQ(results::record_run(recording, report_of({})).why(), "");
  ASSERT_EQ(results::record_run(recording, report_of({})).why(), "");
  EXPECT_EQ(waiting(), 0u);
  auto database = results::open_sqlite(destination.target, false);
  EXPECT_EQ(database->query("SELECT count(*) FROM runs").at(0).at(0), std::to_string(kWaiting + 3));
}

// A backlog as a long outage leaves it, its ids in no order of their own (so that an order by id
// is not taken for the order they came in).
struct Backlog {
  // Queued as keep() queues them, in one transaction rather than one each (the disk's syncs).
  explicit Backlog(std::size_t runs) {
    results::RunQueue made(recording.queue_path);
    auto queue = results::open_sqlite(recording.queue_path, false);
    results::Transaction transaction(*queue);
    for (std::size_t n = 0; n < runs; ++n) {
      results_testing::SampleRun run;
      run.dut = "SN-" + std::to_string(n);
      ids.push_back("queued-" + std::to_string((n * 7919) % 100003));
      queue->execute(
          "INSERT INTO queued_runs (run_id, backend, target, report, reason, queued)"
          " VALUES ($1, 'sqlite', $2, $3, 'left by a test', '2026-12-24T08:00:00.000Z')",
          {ids.back(), destination.target, report_of(run)});
    }
    transaction.commit();
  }
  std::vector<std::string> written_in_order() const {
    std::vector<std::string> written;
    auto database = results::open_sqlite(destination.target, false);
    for (const auto& row : database->query("SELECT run_id FROM runs ORDER BY rowid"))
      written.push_back(*row[0]);
    return written;
  }
  std::size_t waiting() const { return results::RunQueue(recording.queue_path).count(destination); }

  testing_support::ScratchFolder scratch;
  results::Destination destination{results::Database::Backend::sqlite,
                                   (scratch.path() / "results.sqlite").string()};
  results::Recording recording{destination, (scratch.path() / "queue.sqlite").string()};
  std::vector<std::string> ids;  // in the order they were queued
};

std::unique_ptr<results::Database> opened(const results::Destination& destination) {
  auto database = results::open_database(destination, true);
  results::ensure_schema(*database);
  return database;
}

// Sync sends everything that waits, past the batches it sends them in, in the order the runs
// were queued; a run's end sends the oldest twenty.
TEST(RunQueue, TheBacklogGoesAllOfItOldestFirst) {
  Backlog backlog(450);
  results::RunQueue queue(backlog.recording.queue_path);
  ASSERT_TRUE(queue.take_sending(false));
  auto database = opened(backlog.destination);
  const auto sending = results::send_queued(queue, backlog.destination, *database);
  EXPECT_FALSE(sending.destination_failure);
  EXPECT_FALSE(sending.queue_failure);
  EXPECT_EQ(sending.sent, 450u);
  EXPECT_EQ(backlog.waiting(), 0u);
  EXPECT_EQ(backlog.written_in_order(), backlog.ids);
}

TEST(RunQueue, ARunsEndSendsTheOldestTwenty) {
  Backlog backlog(45);
  ASSERT_EQ(results::record_run(backlog.recording, report_of({})).why(), "");
  auto written = backlog.written_in_order();
  ASSERT_EQ(written.size(), 1 + results::kQueuedSentPerRun);
  written.erase(written.begin());  // the run's own
  EXPECT_EQ(written, std::vector<std::string>(backlog.ids.begin(),
                                              backlog.ids.begin() + results::kQueuedSentPerRun));
}

// Senders at the same time (three syncs, and a run's end beside them) take turns: each run is
// sent once and counted once, and the counts add up to the backlog.
TEST(RunQueue, SendersAtOnceSendAndCountEachRunOnce) {
  Backlog backlog(600);
  std::vector<std::size_t> counts(3);
  std::vector<std::thread> syncs;
  for (auto& count : counts)
    syncs.emplace_back([&backlog, &count] {
      results::RunQueue queue(backlog.recording.queue_path);
      queue.take_sending(true);
      auto database = opened(backlog.destination);
      count = results::send_queued(queue, backlog.destination, *database).sent;
    });
  for (auto& sync : syncs) sync.join();
  std::size_t total = 0;
  for (auto count : counts) total += count;
  EXPECT_EQ(total, 600u);
  EXPECT_EQ(backlog.waiting(), 0u);
  auto written = backlog.written_in_order();
  EXPECT_EQ(written.size(), 600u);
  std::sort(written.begin(), written.end());
  EXPECT_EQ(std::unique(written.begin(), written.end()), written.end());
}

// While a sync sends, a run's end leaves the backlog to it (and is written itself).
TEST(RunQueue, ARunsEndLeavesTheBacklogToASenderAtWork) {
  Backlog backlog(30);
  results::RunQueue sync(backlog.recording.queue_path);
  ASSERT_TRUE(sync.take_sending(false));
  ASSERT_EQ(results::record_run(backlog.recording, report_of({})).why(), "");
  EXPECT_EQ(backlog.written_in_order().size(), 1u);
  EXPECT_EQ(backlog.waiting(), 30u);
}

// A destination that fails partway (its disk fills up): what the count says was sent is exactly
// what the destination has, and the rest waits.
TEST(RunQueue, TheCountIsWhatTheDestinationHasWhenItFailsPartway) {
  if (!results_testing::private_mounts_possible())
    GTEST_SKIP() << "needs root or user namespaces for a mount of its own (none in a chroot)";
  Backlog backlog(1000);
  const auto folder = backlog.scratch.path() / "small";
  std::filesystem::create_directory(folder);
  const results::Destination small{results::Database::Backend::sqlite,
                                   (folder / "results.sqlite").string()};
  // The backlog, bound for the small disk.
  results::open_sqlite(backlog.recording.queue_path, false)
      ->execute("UPDATE queued_runs SET target = $1", {small.target});
  const std::string outcome = results_testing::in_private_mounts([&] {
    results_testing::mount_small_file_system(folder.string(), 8 * 1024 * 1024);
    results::RunQueue queue(backlog.recording.queue_path);
    queue.take_sending(true);
    auto database = opened(small);
    const auto sending = results::send_queued(queue, small, *database);
    auto check = results::open_sqlite(small.target, false);
    const std::string there = *check->query("SELECT count(*) FROM runs").at(0).at(0);
    return std::string(sending.destination_failure ? "failed" : "did not fail") + " sent " +
           std::to_string(sending.sent) + " there " + there + " waiting " +
           std::to_string(queue.count(small)) + (sending.sent > 0 ? " some" : " none");
  });
  const auto sent = outcome.substr(outcome.find(" sent ") + 6);
  const std::size_t count = std::stoul(sent);
  EXPECT_EQ(outcome, "failed sent " + std::to_string(count) + " there " + std::to_string(count) +
                         " waiting " + std::to_string(1000 - count) + " some");
}

// The queue failing under a sender (its disk turned read-only) is named as the queue's fault,
// not the destination's, and the runs the destination has are counted.
TEST(RunQueue, AQueueThatFailsIsNotTheDestinationsFault) {
  if (!results_testing::private_mounts_possible())
    GTEST_SKIP() << "needs root or user namespaces for a mount of its own (none in a chroot)";
  Backlog backlog(0);
  const auto folder = backlog.scratch.path() / "queue";
  const results::Recording recording{backlog.destination, (folder / "queue.sqlite").string()};
  {
    results::RunQueue queue(recording.queue_path);
    for (int n = 0; n < 5; ++n)
      queue.keep({"q-" + std::to_string(n), backlog.destination, report_of({}), "left by a test"});
  }
  const std::string outcome = results_testing::in_private_mounts([&] {
    results::RunQueue queue(recording.queue_path);
    queue.take_sending(true);
    auto database = opened(backlog.destination);
    results_testing::remount_read_only(folder.string());
    const auto sending = results::send_queued(queue, backlog.destination, *database);
    return std::string(sending.destination_failure ? "destination failed" : "destination good") +
           ", sent " + std::to_string(sending.sent) + ", " +
           (sending.queue_failure ? "queue failed" : "queue good");
  });
  EXPECT_EQ(outcome, "destination good, sent 5, queue failed");
  EXPECT_EQ(backlog.written_in_order().size(), 5u);
}

}  // namespace
