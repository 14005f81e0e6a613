// SPDX-License-Identifier: GPL-2.0-or-later
// Two stations that write at the same moment on a PostgreSQL server: the second waits for the
// first's transaction where both would otherwise decide the same thing from the same empty
// view. Of two first writers on an empty database only one makes the tables and the other writes
// into them; of two first runs of one DUT only one is its first pass. Each case holds the first
// writer's transaction open until the second is seen waiting on the server, so what is tested is
// the overlap itself, every time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "results/database.h"
#include "results/postgres_database.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/tests/postgres_server.h"
#include "results/tests/sample_runs.h"

namespace {

using results_testing::report_of;
using results_testing::SampleRun;

class FirstWriters : public testing::Test {
 protected:
  void SetUp() override {
    static int made = 0;
    name_ = "first_writers_" + std::to_string(++made);
    results_testing::shared_postgres_server().create_database(name_);
  }
  std::unique_ptr<results::Database> session() const {
    return results::open_postgres(results_testing::shared_postgres_server().uri(name_));
  }
  std::int64_t count(const std::string& sql) const {
    return results::as_integer(session()->query(sql).at(0).at(0));
  }
  // Until `second` waits for an advisory lock on the server, or has ended without waiting (what
  // a mistaken writer does); true when it waits.
  bool seen_waiting(std::future<void>& second) const {
    auto watcher = session();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
      if (results::as_integer(watcher
                                  ->query("SELECT count(*) FROM pg_locks WHERE locktype ="
                                          " 'advisory' AND NOT granted")
                                  .at(0)
                                  .at(0)) > 0)
        return true;
      if (second.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return false;
    }
    return false;
  }

  std::string name_;
};

TEST_F(FirstWriters, OnAnEmptyDatabaseOneMakesTheTablesAndTheOtherWritesIntoThem) {
  auto first = session();
  first->begin();
  first->execute("SELECT pg_advisory_xact_lock(4242024)");  // as making the schema takes it
  auto second_session = session();
  auto second = std::async(std::launch::async, [&] {
    results::ensure_schema(*second_session);
    SampleRun run;
    run.dut = "SN-2";
    ASSERT_TRUE(results::write_run(*second_session, "second", report_of(run)));
  });
  EXPECT_TRUE(seen_waiting(second)) << "the second writer made the schema without waiting";
  // The first writer makes the tables in its transaction (already open: the nested BEGIN is a
  // warning on the server) and commits, letting the second go.
  results::create_schema_at(*first, results::kSchemaVersion);
  second.get();
  EXPECT_EQ(results::schema_version(*session()), results::kSchemaVersion);
  EXPECT_EQ(count("SELECT count(*) FROM schema_version"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE run_id = 'second'"), 1);
}

TEST_F(FirstWriters, TwoFirstRunsOfOneDutGiveItOneFirstPass) {
  results::ensure_schema(*session());
  SampleRun earlier, later;
  earlier.dut = later.dut = "SN-7";
  earlier.started = "2026-12-24T09:00:00.000Z";
  later.started = "2026-12-24T10:00:00.000Z";
  auto first = session();
  first->begin();
  ASSERT_TRUE(results::add_run(*first, "earlier", report_of(earlier)));
  auto second_session = session();
  auto second = std::async(std::launch::async, [&] {
    ASSERT_TRUE(results::write_run(*second_session, "later", report_of(later)));
  });
  EXPECT_TRUE(seen_waiting(second)) << "the second run was written without waiting";
  first->commit();
  second.get();
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE first_attempt = 1"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE first_attempt = 1 AND run_id = 'earlier'"), 1);
}

}  // namespace
