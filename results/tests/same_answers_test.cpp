// SPDX-License-Identifier: GPL-2.0-or-later
// The same runs in a SQLite file and on a PostgreSQL server give the same answers to every
// question, under every filter: the runs listed (with and without a limit), the export, the
// yield in each grouping, the failing channels and a run found by the start of its id.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "results/queries.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/tests/backends.h"
#include "results/tests/sample_runs.h"

namespace {

using results::RunFilter;
using results_testing::Backend;
using results_testing::SampleRun;

// Names that sort differently by byte and by a language's collation, and names from outside.
const std::vector<std::string> kDuts = {
    "SN-b", "SN-B", "sn-a", "SN-'; DROP TABLE runs; --", "\xc3\xa9t\xc3\xa9", "SN_1"};
// The last entry is a run that names no bench, which must stay distinct from an empty name.
const std::vector<std::optional<std::string>> kBenches = {
    std::string("built-in healthy bench"), std::string("/benches/Zed.toml"),
    std::string("/benches/alpha \"x\".toml"), std::nullopt};
const std::vector<std::string> kStations = {"station-1", "Station-2", "st\xc3\xa4tion-3"};
const char* const kPrograms[] = {"relaytest16", "relaytest8", "cospoll"};

// The unsigned product wraps at 32 bits, and as the factor is odd, different n give different
// first eight digits: 1 gives 9e3779b1, 2 gives 3c6ef362. The ids thus do not sort in the order of
// writing, and the tail still shows n. The text is 36 characters long, so it fits the buffer.
std::string run_id(int n) {
  char id[40];
  std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", static_cast<unsigned>(n * 2654435761u),
                n);
  return id;
}

// Seventy runs over four days, some at the same moment, of every outcome.
std::vector<SampleRun> line_runs() {
  std::vector<SampleRun> runs;
  for (int n = 0; n < 70; ++n) {
    SampleRun run;
    run.program = kPrograms[n % 3];
    // Runs 6, 13, 20 and so on name no DUT.
    if (n % 7 != 6) run.dut = kDuts[static_cast<std::size_t>(n) % kDuts.size()];
    // The bench changes every three runs and the station every five, while the program changes
    // with each run, so the combinations vary and filters on several fields still find something.
    run.bench = kBenches[static_cast<std::size_t>(n / 3) % kBenches.size()];
    run.station = kStations[static_cast<std::size_t>(n / 5) % kStations.size()];
    char started[32];
    // Day, hour and minute each follow their own cycle: n = 10 starts on the 23rd at 09:05. Start
    // times therefore do not rise with n, and sorting has work to do.
    std::snprintf(started, sizeof started, "2026-12-%02dT%02d:%02d:00.000Z", 21 + n % 4, 8 + n % 9,
                  (n / 2) % 60);
    run.started = started;
    // The faults below recur at intervals of 5, 11, 13 and 17 runs, so some runs carry more than
    // one: n = 31 has failing channels and is also ended by a signal.
    if (n % 5 == 1) {
      run.high_channels = {n % 8};
      run.loopback_bits = {(n + 3) % 8};
      run.check_failures = {static_cast<std::uint64_t>(n), 0, 1, 0};
    }
    if (n % 11 == 4) run.missed_interrupts = {2, n % 8};
    if (n % 13 == 5) run.ended = "signal SIGINT";
    if (n % 17 == 3) run.errors = {"no board answered"};
    runs.push_back(run);
  }
  return runs;
}

// The name labels a failure in the test's trace, and "none" marks the case that keeps every run.
struct Case {
  const char* name;
  RunFilter filter;
};

std::vector<Case> filter_cases() {
  const auto with = [](auto set) {
    RunFilter filter;
    set(filter);
    return filter;
  };
  return {
      {"none", {}},
      {"dut", with([](RunFilter& f) { f.dut = "SN-B"; })},
      {"dut from outside", with([](RunFilter& f) { f.dut = kDuts[3]; })},
      {"dut outside ASCII", with([](RunFilter& f) { f.dut = kDuts[4]; })},
      {"program", with([](RunFilter& f) { f.program = "relaytest8"; })},
      {"board", with([](RunFilter& f) { f.board = "Quarn-16"; })},
      {"bench", with([](RunFilter& f) { f.bench = "/benches/alpha \"x\".toml"; })},
      {"station", with([](RunFilter& f) { f.station = "Station-2"; })},
      {"outcome PASS", with([](RunFilter& f) { f.outcome = "PASS"; })},
      {"outcome FAIL", with([](RunFilter& f) { f.outcome = "FAIL"; })},
      {"outcome ERROR", with([](RunFilter& f) { f.outcome = "ERROR"; })},
      {"outcome ABORTED", with([](RunFilter& f) { f.outcome = "ABORTED"; })},
      {"since", with([](RunFilter& f) { f.since = "2026-12-23T00:00:00.000Z"; })},
      {"until", with([](RunFilter& f) { f.until = "2026-12-22T12:00:00.000Z"; })},
      {"since and until", with([](RunFilter& f) {
         f.since = "2026-12-22T09:00:00.000Z";
         f.until = "2026-12-24T09:00:00.000Z";
       })},
      {"whole days", with([](RunFilter& f) {
         f.since = "2026-12-22T00:00:00.000Z";
         f.until = "2026-12-24T00:00:00.000Z";
       })},
      {"board in whole days", with([](RunFilter& f) {
         f.board = "Tervo-16";
         f.since = "2026-12-22T00:00:00.000Z";
         f.until = "2026-12-24T00:00:00.000Z";
       })},
      {"bench and whole day", with([](RunFilter& f) {
         f.bench = "built-in healthy bench";
         f.until = "2026-12-23T00:00:00.000Z";
       })},
      {"all at once", with([](RunFilter& f) {
         f.program = "relaytest16";
         f.board = "Tervo-16";
         f.station = "station-1";
         f.since = "2026-12-21T00:00:00.000Z";
       })},
  };
}

// The quotes keep a missing value apart from a text that reads NULL.
std::string text(const std::optional<std::string>& value) {
  return value ? "'" + *value + "'" : "NULL";
}

// Turns each run into one line and keeps the order given, so comparing two lists checks the fields
// and the sorting together. The test passes a limit of 0 to ask for the whole list.
std::vector<std::string> listed(results::Database& database, const RunFilter& filter,
                                std::size_t limit) {
  std::vector<std::string> lines;
  for (const auto& run : results::list_runs(database, filter, limit)) {
    lines.push_back(run.run_id + " " + run.program + " " + run.board + " " + text(run.bench) + " " +
                    text(run.dut) + " " + run.station + " " + run.operator_name + " " +
                    run.started + " " + run.finished + " " + run.ended + " " + run.outcome + " " +
                    std::to_string(run.exit_status));
  }
  return lines;
}

// Takes in the full report, so a difference in even one stored character shows.
std::vector<std::string> exported(results::Database& database, const RunFilter& filter) {
  std::vector<std::string> lines;
  results::each_report(database, filter,
                       [&](const results::RunSummary& run, const std::string& report) {
                         lines.push_back(run.run_id + " " + run.outcome + " " + report);
                       });
  return lines;
}

using results::Counting;

std::vector<std::string> yields(results::Database& database, const RunFilter& filter,
                                results::YieldGroup group,
                                Counting counting = Counting::tallies_where_they_answer) {
  std::vector<std::string> lines;
  for (const auto& row : results::yield_rows(database, filter, group, counting)) {
    lines.push_back(text(row.group) + " " + std::to_string(row.runs) + " " +
                    std::to_string(row.passed) + " " + std::to_string(row.failed) + " " +
                    std::to_string(row.errors) + " " + std::to_string(row.aborted) + " " +
                    std::to_string(row.duts) + " " + std::to_string(row.first_pass_duts));
  }
  return lines;
}

std::vector<std::string> channels(results::Database& database, const RunFilter& filter,
                                  Counting counting = Counting::tallies_where_they_answer) {
  std::vector<std::string> lines;
  for (const auto& row : results::channel_rows(database, filter, counting)) {
    lines.push_back(row.board + " " + std::to_string(row.channel) + " " +
                    std::to_string(row.failing_runs) + " " + std::to_string(row.low) + " " +
                    std::to_string(row.high) + " " + std::to_string(row.loopback) + " " +
                    std::to_string(row.interrupt) + " " + std::to_string(row.check));
  }
  return lines;
}

// The answers from the day's tallies are those of counting every run, in each grouping.
void expect_tallies_as_every_run(results::Database& database) {
  for (const auto& [name, filter] : filter_cases()) {
    SCOPED_TRACE(name);
    for (auto group :
         {results::YieldGroup::program, results::YieldGroup::bench, results::YieldGroup::day})
      EXPECT_EQ(yields(database, filter, group),
                yields(database, filter, group, Counting::every_run));
    EXPECT_EQ(channels(database, filter), channels(database, filter, Counting::every_run));
  }
}

std::int64_t count(results::Database& database, const std::string& sql) {
  return results::as_integer(database.query(sql).at(0).at(0));
}

// Both databases are filled once for the whole suite and shared by its tests, which only read; a
// test that wrote to one would change the answers for those after it.
class SameAnswers : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (auto backend : {Backend::sqlite, Backend::postgresql}) {
      auto database = results_testing::empty_database(backend, *scratch_, "same_answers");
      results::ensure_schema(*database);
      const auto runs = line_runs();
      // Both backends get the same reports under the same ids in the same order, so a difference
      // in the answers comes from the backend or its queries.
      for (std::size_t n = 0; n < runs.size(); ++n)
        ASSERT_TRUE(results::write_run(*database, run_id(static_cast<int>(n)),
                                       results_testing::report_of(runs[n])));
      (backend == Backend::sqlite ? sqlite_ : postgres_) = std::move(database);
    }
  }
  static void TearDownTestSuite() {
    // The databases close before the scratch space they were made in is let go.
    sqlite_.reset();
    postgres_.reset();
    scratch_.reset();
  }

  static inline std::unique_ptr<results_testing::Scratch> scratch_ =
      std::make_unique<results_testing::Scratch>();
  static inline std::unique_ptr<results::Database> sqlite_;
  static inline std::unique_ptr<results::Database> postgres_;
};

// SQLite's answers are compared with PostgreSQL's as whole lists, for each filter in turn.
TEST_F(SameAnswers, EveryQuestionUnderEveryFilter) {
  const std::size_t all = line_runs().size();
  for (const auto& [name, filter] : filter_cases()) {
    SCOPED_TRACE(name);
    const auto runs = listed(*sqlite_, filter, 0);
    // Each filter picks some of the runs, so the answers compared are not empty alike.
    EXPECT_GT(runs.size(), 0u);
    if (std::string(name) != "none") {
      EXPECT_LT(runs.size(), all);
    }
    EXPECT_EQ(runs, listed(*postgres_, filter, 0));
    // With a limit the order decides which runs are left, so a different tie or collation changes
    // the set as well.
    EXPECT_EQ(listed(*sqlite_, filter, 3), listed(*postgres_, filter, 3));
    EXPECT_EQ(exported(*sqlite_, filter), exported(*postgres_, filter));
    for (auto group :
         {results::YieldGroup::program, results::YieldGroup::bench, results::YieldGroup::day})
      EXPECT_EQ(yields(*sqlite_, filter, group), yields(*postgres_, filter, group));
    EXPECT_EQ(channels(*sqlite_, filter), channels(*postgres_, filter));
  }
}

TEST_F(SameAnswers, TheDaysTalliesAnswerAsCountingEveryRun) {
  for (auto* database : {sqlite_.get(), postgres_.get()}) {
    SCOPED_TRACE(database->backend() == results::Database::Backend::sqlite ? "sqlite" : "postgres");
    // Four days of three programs on several benches and stations: more than one row a day.
    EXPECT_GT(count(*database, "SELECT count(*) FROM yield_days"), 12);
    EXPECT_GT(count(*database, "SELECT count(*) FROM channel_days"), 0);
    // The totals are the days' rows without the day: the same sums.
    EXPECT_EQ(count(*database, "SELECT sum(runs) FROM yield_totals"),
              count(*database, "SELECT sum(runs) FROM yield_days"));
    EXPECT_GT(count(*database, "SELECT count(*) FROM channel_totals"), 0);
    EXPECT_EQ(count(*database, "SELECT sum(failing_runs) FROM channel_totals"),
              count(*database, "SELECT sum(failing_runs) FROM channel_days"));
    expect_tallies_as_every_run(*database);
  }
}

// How many of the tallies' indexes by board the database has.
std::string board_indexes(results::Database& database) {
  return database.backend() == results::Database::Backend::sqlite
             ? "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN"
               " ('yield_days_by_board', 'channel_days_by_board')"
             : "SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname"
               " IN ('yield_days_by_board', 'channel_days_by_board')";
}

// Runs that arrive newest first (from stations' queues): each earlier run of a DUT takes the
// first-run mark from the one before it, and its day's tallies must follow. Then the tallies are
// made anew by the upgrade from the runs alone, and give the same answers again.
TEST(SameAnswersLate, RunsArrivingNewestFirstAndTalliesRebuiltByTheUpgrade) {
  results_testing::Scratch scratch;
  for (auto backend : {Backend::sqlite, Backend::postgresql}) {
    SCOPED_TRACE(backend == Backend::sqlite ? "sqlite" : "postgres");
    auto database = results_testing::empty_database(backend, scratch, "late_runs");
    results::ensure_schema(*database);
    const auto runs = line_runs();
    for (std::size_t n = runs.size(); n-- > 0;)
      ASSERT_TRUE(results::write_run(*database, run_id(static_cast<int>(n)),
                                     results_testing::report_of(runs[n])));
    // A replay is in neither the tallies nor the counts.
    auto replay = nlohmann::json::parse(results_testing::report_of(runs[0]));
    replay["replay_of"] = run_id(0);
    ASSERT_TRUE(results::write_run(*database, "replay-0", replay.dump()));
    expect_tallies_as_every_run(*database);
    // The first-run marks moved: the tallies' sum of them is one a DUT.
    EXPECT_EQ(
        count(*database, "SELECT sum(first_runs) FROM yield_days"),
        count(*database, "SELECT count(DISTINCT board || dut) FROM runs WHERE dut IS NOT NULL"));

    EXPECT_EQ(count(*database, "SELECT sum(first_runs) FROM yield_totals"),
              count(*database, "SELECT sum(first_runs) FROM yield_days"));

    // Emptied, the tallies answer otherwise: the answers above were theirs.
    for (const char* table : {"yield_days", "channel_days", "yield_totals", "channel_totals"})
      database->execute("DELETE FROM " + std::string(table));
    EXPECT_NE(yields(*database, {}, results::YieldGroup::day),
              yields(*database, {}, results::YieldGroup::day, Counting::every_run));
    EXPECT_NE(yields(*database, {}, results::YieldGroup::program),
              yields(*database, {}, results::YieldGroup::program, Counting::every_run));
    EXPECT_NE(channels(*database, {}), channels(*database, {}, Counting::every_run));
    for (const char* table : {"yield_days", "channel_days", "yield_totals", "channel_totals"})
      database->execute("DROP TABLE " + std::string(table));
    database->execute("ALTER TABLE tests DROP COLUMN longest_latency_ns");  // version 5's
    database->execute("UPDATE schema_version SET version = 3");
    EXPECT_EQ(results::migrate_schema(*database), 3);
    expect_tallies_as_every_run(*database);
    EXPECT_EQ(count(*database, board_indexes(*database)), 2);

    // A database of the tallies without their index by board is given it by the upgrade.
    database->execute("DROP INDEX yield_days_by_board");
    database->execute("DROP INDEX channel_days_by_board");
    database->execute("DROP TABLE yield_totals");  // version 7's
    database->execute("DROP TABLE channel_totals");
    database->execute("UPDATE schema_version SET version = 5");
    EXPECT_EQ(count(*database, board_indexes(*database)), 0);
    EXPECT_EQ(results::migrate_schema(*database), 5);
    EXPECT_EQ(results::schema_version(*database), results::kSchemaVersion);
    EXPECT_EQ(count(*database, board_indexes(*database)), 2);
    expect_tallies_as_every_run(*database);

    // A database of version 6, the days' tallies alone, is given the totals by the upgrade,
    // made from its days' tallies.
    database->execute("DROP TABLE yield_totals");
    database->execute("DROP TABLE channel_totals");
    database->execute("UPDATE schema_version SET version = 6");
    EXPECT_EQ(results::migrate_schema(*database), 6);
    EXPECT_EQ(results::schema_version(*database), results::kSchemaVersion);
    expect_tallies_as_every_run(*database);
    // And the totals are kept from then on, replays left out: runs of keys already there, on
    // their own day and on a later one (a new day's row, a total's row already there).
    for (const int n : {5, 6, 40}) {
      auto again = nlohmann::json::parse(results_testing::report_of(runs[n]));
      ASSERT_TRUE(results::write_run(*database, "again-" + std::to_string(n), again.dump()));
      again["started"] = "2026-12-30T10:00:00.000Z";
      ASSERT_TRUE(results::write_run(*database, "later-" + std::to_string(n), again.dump()));
    }
    ASSERT_TRUE(results::write_run(*database, "replay-1", replay.dump()));
    EXPECT_LT(count(*database, "SELECT count(*) FROM yield_totals"),
              count(*database, "SELECT count(*) FROM yield_days"));
    expect_tallies_as_every_run(*database);
  }
}

// A long history, its runs written in no order of time, many to a DUT.
TEST(SameAnswersHistory, TalliesOfAGeneratedHistoryAnswerAsCountingEveryRun) {
  results_testing::Scratch scratch;
  auto database = results_testing::empty_database(Backend::sqlite, scratch, "history");
  results::ensure_schema(*database);
  // A hundred thousand runs take about 20 s here; under the address sanitizer ten times as long,
  // so that build writes a tenth of them.
#ifdef __SANITIZE_ADDRESS__
  constexpr int kRuns = 10000;
#else
  constexpr int kRuns = 100000;
#endif
  std::uint32_t state = 12345;
  const auto next = [&](std::uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  {
    results::Transaction transaction(*database);
    for (int n = 0; n < kRuns; ++n) {
      SampleRun run;
      run.program = kPrograms[next(3)];
      if (next(10) != 0) run.dut = "SN-" + std::to_string(next(kRuns / 7));
      run.bench = kBenches[next(static_cast<std::uint32_t>(kBenches.size()))];
      run.station = kStations[next(static_cast<std::uint32_t>(kStations.size()))];
      char started[32];
      std::snprintf(started, sizeof started, "2026-%02u-%02uT%02u:%02u:%02u.%03uZ", 9 + next(4),
                    1 + next(28), next(24), next(60), next(60), next(1000));
      run.started = started;
      if (next(4) == 0) run.high_channels = {static_cast<int>(next(8))};
      if (next(6) == 0) run.loopback_bits = {static_cast<int>(next(8))};
      if (next(9) == 0) run.missed_interrupts = {static_cast<int>(next(8))};
      if (next(5) == 0) run.check_failures = {next(3), 0, next(2), 0};
      if (next(20) == 0) run.ended = "signal SIGINT";
      if (next(15) == 0) run.errors = {"no board answered"};
      ASSERT_TRUE(results::add_run(*database, run_id(n), results_testing::report_of(run)));
    }
    transaction.commit();
  }
  EXPECT_GT(count(*database, "SELECT sum(first_runs) FROM yield_days"), 1000);
  RunFilter cospoll, week, narrow;
  cospoll.program = "cospoll";
  week.board = "Tervo-16";
  week.since = "2026-10-01T00:00:00.000Z";
  week.until = "2026-10-08T00:00:00.000Z";
  narrow.board = "Tervo-8";
  narrow.station = "Station-2";
  narrow.since = "2026-10-01T00:00:00.000Z";
  narrow.until = "2026-11-15T00:00:00.000Z";
  for (const RunFilter& filter : {RunFilter{}, cospoll, week, narrow}) {
    for (auto group :
         {results::YieldGroup::program, results::YieldGroup::bench, results::YieldGroup::day})
      EXPECT_EQ(yields(*database, filter, group),
                yields(*database, filter, group, Counting::every_run));
    EXPECT_EQ(channels(*database, filter), channels(*database, filter, Counting::every_run));
  }
}

TEST_F(SameAnswers, ARunByTheStartOfItsId) {
  for (const std::string& prefix : {run_id(5), run_id(5).substr(0, 8), std::string("0"),
                                    std::string("ffffffff-"), std::string("%"), std::string("")}) {
    SCOPED_TRACE(prefix);
    const auto on = [&](results::Database& database) {
      const auto found = results::run_report(database, prefix);
      if (!found) return std::string("several");
      return *found ? (*found)->run_id + " " + (*found)->report : std::string("none");
    };
    EXPECT_EQ(on(*sqlite_), on(*postgres_));
  }
  const auto found = results::run_report(*sqlite_, run_id(5).substr(0, 8));
  EXPECT_TRUE(found && *found);
}

}  // namespace
