// SPDX-License-Identifier: GPL-2.0-or-later
// Runs written into a results database and the answers read back: the whole record, a retried
// write, names from outside, the yield and the failing channels, the filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "results/database.h"
#include "results/queries.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/tests/backends.h"
#include "results/tests/sample_runs.h"

namespace {

// A run's stored report by its id or the start of it: the report, "none" or "several".
std::string stored_report(results::Database& database, const std::string& id) {
  const auto found = results::run_report(database, id);
  if (!found) return "several";
  return *found ? (*found)->report : "none";
}

using results::Database;
using results::RunFilter;
using results_testing::report_of;
using results_testing::SampleRun;

// Checks what is written to a results database against what the queries read back, once for each
// backend under test. Each test starts from an empty database that SetUp has given the current
// schema, so ids such as run-0 can be used again from test to test. Sample runs are turned into
// reports and stored under ids the test chooses, then looked at through the query functions or,
// where the tables themselves matter, through plain SQL.
class RunStore : public testing::TestWithParam<results_testing::Backend> {
 protected:
  void SetUp() override {
    database_ = results_testing::empty_database(GetParam(), scratch_);
    results::ensure_schema(*database_);
  }
  // Reads the first column of the first row, so the statement must give one number; at() throws if
  // no row comes back.
  std::int64_t count(const std::string& sql) {
    return results::as_integer(database_->query(sql).at(0).at(0));
  }
  // A failed ASSERT leaves only this helper: the test that called it is marked failed but goes on.
  void write(const std::string& id, const SampleRun& run) {
    ASSERT_TRUE(results::write_run(*database_, id, report_of(run)));
  }

  // Declared before the database so that it is destroyed after it: members go in reverse order,
  // and the connection closes while its scratch space still exists.
  results_testing::Scratch scratch_;
  std::unique_ptr<Database> database_;
};

TEST_P(RunStore, KeepsTheWholeReportAndTakesItApart) {
  SampleRun run;
  run.dut = "SN-0042";
  run.loopback_bits = {3};
  run.high_channels = {0, 1};
  run.missed_interrupts = {5};
  const std::string report = report_of(run);
  ASSERT_TRUE(results::write_run(*database_, "run-1", report));

  EXPECT_EQ(stored_report(*database_, "run-1"), report);
  EXPECT_EQ(count("SELECT count(*) FROM tests"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM loopback_rows"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM response_channels"), 16);
  EXPECT_EQ(count("SELECT count(*) FROM interrupt_steps"), 16);
  EXPECT_EQ(count("SELECT count(*) FROM loopback_rows WHERE differing_bits = '3'"), 4);
  const auto rows = database_->query(
      "SELECT channel, kind, failures FROM channel_failures ORDER BY channel, kind");
  const std::vector<std::vector<std::string>> expected = {
      {"0", "high", "1"}, {"1", "high", "1"}, {"3", "loopback", "4"}, {"5", "interrupt", "1"}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(*rows[i][c], expected[i][c]) << i;
  }
  EXPECT_EQ(count("SELECT count(*) FROM tests WHERE name = 'response-time' AND verdict = 'FAILED'"
                  " AND low_factor = 4 AND high_factor = 8"),
            1);
}

// A test's keys go to their columns by name. A key added after the format came out may be absent
// (a report written before it); a key of the format's own is never: such a report is refused.
TEST_P(RunStore, ATestsKeysGoToTheirColumnsAndOneMissingRefusesTheReport) {
  const auto interrupt_test = [](nlohmann::json& report) -> nlohmann::json& {
    for (auto& test : report["tests"])
      if (test["name"] == "interrupt") return test;
    throw std::logic_error("no interrupt test");
  };
  const struct {
    const char* what;
    void (*edit)(nlohmann::json& interrupt);
    bool refused;
    std::optional<std::string> latency;  // the column, when the report is taken
  } cases[] = {
      {"latency", [](nlohmann::json& test) { test["longest_latency_ns"] = 1520000; }, false,
       "1520000"},
      {"no interrupt seen", [](nlohmann::json& test) { test["longest_latency_ns"] = nullptr; },
       false, std::nullopt},
      {"written before the key", [](nlohmann::json& test) { test.erase("longest_latency_ns"); },
       false, std::nullopt},
      {"no interrupts_taken",
       [](nlohmann::json& test) { test.erase("interrupts_taken"); },
       true,
       {}},
      {"a step without failed",
       [](nlohmann::json& test) { test["steps"][0].erase("failed"); },
       true,
       {}},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto report = nlohmann::json::parse(report_of(SampleRun{}));
    c.edit(interrupt_test(report));
    const std::string run_id = "run-" + std::to_string(++id);
    if (c.refused) {
      try {
        results::write_run(*database_, run_id, report.dump());
        FAIL() << "taken";
      } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("not a run's report"), std::string::npos)
            << error.what();
      }
      EXPECT_EQ(count("SELECT count(*) FROM runs WHERE run_id = '" + run_id + "'"), 0);
      continue;
    }
    ASSERT_TRUE(results::write_run(*database_, run_id, report.dump()));
    const auto rows = database_->query(
        "SELECT longest_latency_ns, interrupts_taken FROM tests WHERE run_id = $1 AND"
        " name = 'interrupt'",
        {run_id});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.latency);
    EXPECT_EQ(rows[0][1], "0");
  }
}

// A station may send a run twice when it never learned that the first write arrived. The second
// write returns false, and the counts show that the rows hanging on the run were not doubled
// either: 16 response channels, not 32, and one channel failure.
TEST_P(RunStore, ARetriedWriteAddsNothing) {
  SampleRun run;
  run.dut = "SN-1";
  run.high_channels = {2};
  write("run-1", run);
  run.dut = "SN-2";  // the same id again, whatever it carries
  EXPECT_FALSE(results::write_run(*database_, "run-1", report_of(run)));
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM response_channels"), 16);
  EXPECT_EQ(count("SELECT count(*) FROM channel_failures"), 1);
  EXPECT_EQ(*database_->query("SELECT dut FROM runs").at(0).at(0), "SN-1");
}

TEST_P(RunStore, EachColumnOfARunIsTheReportsKeyOfItsName) {
  SampleRun run;
  run.program = "relaytest8";
  run.dut = "SN-8";
  run.bench = "a bench";
  run.station = "station-9";
  run.operator_name = "Ana";
  run.started = "2026-12-24T09:30:00.000Z";
  write("run-8", run);
  const auto row = database_->query(
      "SELECT run_id, program, board, bench, clock, dut, station, operator, started, ended,"
      " outcome, replay_of, first_attempt FROM runs");
  ASSERT_EQ(row.size(), 1u);
  const std::vector<std::optional<std::string>> expected = {
      "run-8",     "relaytest8", "Tervo-8",
      "a bench",   "fast",       "SN-8",
      "station-9", "Ana",        "2026-12-24T09:30:00.000Z",
      "completed", "PASS",       std::nullopt,
      "1"};
  ASSERT_EQ(row[0].size(), expected.size());
  for (std::size_t c = 0; c < expected.size(); ++c) EXPECT_EQ(row[0][c], expected[c]) << c;
}

TEST_P(RunStore, AReportOfAFormatThisVersionDoesNotKnowIsRefusedInOneLine) {
  SampleRun run;
  run.dut = "SN-F";
  auto report = nlohmann::ordered_json::parse(report_of(run));
  ASSERT_EQ(report.at("format"), results::kReportFormat) << "a run's report says its format";
  struct Case {
    const char* name;
    nlohmann::ordered_json format;  // null: the key left out
    bool written;
  };
  const Case cases[] = {
      {"this format", results::kReportFormat, true},
      {"no key: written before the key was", nullptr, true},
      {"a later format", results::kReportFormat + 1, false},
      {"a format as text", "1", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto edited = report;
    if (c.format.is_null())
      edited.erase("format");
    else
      edited["format"] = c.format;
    const std::string id = "run-" + std::to_string(++n);
    if (c.written) {
      EXPECT_TRUE(results::write_run(*database_, id, edited.dump())) << c.name;
      continue;
    }
    try {
      results::write_run(*database_, id, edited.dump());
      ADD_FAILURE() << c.name << ": written";
    } catch (const std::invalid_argument& refused) {
      const std::string line = refused.what();
      EXPECT_EQ(line.find('\n'), std::string::npos) << line;
      EXPECT_NE(line.find("the report is of format " + c.format.dump()), std::string::npos) << line;
      EXPECT_NE(line.find("update benchstation"), std::string::npos) << line;
    }
    EXPECT_EQ(count("SELECT count(*) FROM runs WHERE run_id = '" + id + "'"), 0) << c.name;
  }
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 2);
}

// The names carry quotes, whole statements, placeholder marks, control characters and bytes beyond
// ASCII. Each one goes in as a stored value and again as a filter value, so both writing and
// searching must pass it as data and never as part of the SQL.
TEST_P(RunStore, NamesFromOutsideAreStoredExactlyAndChangeNoStatement) {
  const std::vector<std::string> names = {
      "SN-'; DROP TABLE runs; --",  "a\"b\\c'd",        "x); DELETE FROM runs WHERE (1=1",
      "line\nbreak\x1b[31mred\x7f", "$1 $2 ? :name @p", "\xc3\xa9t\xc3\xa9 \xe2\x80\xae"};
  int id = 0;
  for (const auto& name : names) {
    SampleRun run;
    run.dut = name;
    run.bench = "/benches/" + name + ".toml";
    run.operator_name = name;
    run.station = name;
    write("run-" + std::to_string(id++), run);
  }
  // Had one of the names run as a statement, the table would be gone or the count would differ.
  EXPECT_EQ(count("SELECT count(*) FROM runs"), static_cast<std::int64_t>(names.size()));
  for (const auto& name : names) {
    RunFilter filter;
    filter.dut = name;
    const auto runs = results::list_runs(*database_, filter);
    // Exactly one match: a name must not act as a pattern that also finds the others.
    ASSERT_EQ(runs.size(), 1u) << name;
    EXPECT_EQ(runs[0].dut, name);
    EXPECT_EQ(runs[0].bench, "/benches/" + name + ".toml");
    EXPECT_EQ(runs[0].operator_name, name);
    EXPECT_EQ(runs[0].station, name);
  }
}

// DUT A fails then passes, B passes, C is aborted then passes, and a run names no DUT: three
// DUTs, of which only B passed at its first run.
std::vector<SampleRun> line_week() {
  // By index the outcomes are fail, pass, pass, aborted, pass, pass. The tests below store them as
  // run-0 to run-5 and count on this order and on the start times, so a change here changes their
  // numbers.
  std::vector<SampleRun> runs(6);
  runs[0].dut = "A", runs[0].high_channels = {4}, runs[0].started = "2026-12-21T08:00:00.000Z";
  runs[1].dut = "A", runs[1].started = "2026-12-21T09:00:00.000Z";
  runs[2].dut = "B", runs[2].started = "2026-12-21T10:00:00.000Z";
  runs[3].dut = "C", runs[3].ended = "signal SIGINT", runs[3].started = "2026-12-22T08:00:00.000Z";
  runs[4].dut = "C", runs[4].started = "2026-12-22T09:00:00.000Z";
  runs[5].started = "2026-12-22T10:00:00.000Z";
  return runs;
}

// Outcomes are counted per run, but the yield per DUT, judged by the first run alone. The same
// week is grouped by program and then by day.
TEST_P(RunStore, YieldCountsOutcomesAndEachDutsFirstRun) {
  int id = 0;
  for (const auto& run : line_week()) write("run-" + std::to_string(id++), run);
  SampleRun error_run;
  error_run.program = "cospoll";
  error_run.dut = "Q";
  error_run.errors = {"cospoll: no board answered"};
  write("run-error", error_run);

  const auto by_program = results::yield_rows(*database_, {}, results::YieldGroup::program);
  // Groups come sorted by name, so cospoll stands before relaytest16.
  ASSERT_EQ(by_program.size(), 2u);
  EXPECT_EQ(by_program[0].group, "cospoll");
  EXPECT_EQ(by_program[0].errors, 1);
  // The only run of Q ended in an error, so none of the program's DUTs passed at its first run.
  EXPECT_EQ(by_program[0].first_pass_yield(), 0.0);
  const auto& relay = by_program[1];
  EXPECT_EQ(relay.group, "relaytest16");
  EXPECT_EQ(relay.runs, 6);
  EXPECT_EQ(relay.passed, 4);
  EXPECT_EQ(relay.failed, 1);
  EXPECT_EQ(relay.aborted, 1);
  EXPECT_EQ(relay.errors, 0);
  // Six runs but three DUTs: A and C ran twice, and the run that names no DUT counts as a run
  // only.
  EXPECT_EQ(relay.duts, 3);
  EXPECT_EQ(relay.first_pass_duts, 1);

  RunFilter relay_only;
  relay_only.program = "relaytest16";
  const auto by_day = results::yield_rows(*database_, relay_only, results::YieldGroup::day);
  ASSERT_EQ(by_day.size(), 2u);
  EXPECT_EQ(by_day[0].group, "2026-12-21");
  EXPECT_EQ(by_day[0].first_pass_duts, 1);  // B
  // A and B both had their first run on this day; A's failed, so B alone is a first pass.
  EXPECT_EQ(by_day[0].duts, 2);
  EXPECT_EQ(by_day[1].group, "2026-12-22");
  EXPECT_EQ(by_day[1].first_pass_duts, 0);  // C was aborted first
  EXPECT_EQ(by_day[1].duts, 1);
  // Both runs of C and the one without a DUT.
  EXPECT_EQ(by_day[1].runs, 3);
}

// Rows are ranked by the number of runs in which the channel failed, then by total failures, then
// by board and channel. The four runs are chosen so that each of these rules decides at least one
// place.
TEST_P(RunStore, ChannelsMostFailingFirstPerBoard) {
  std::vector<SampleRun> runs(4);
  runs[0].high_channels = {7}, runs[0].loopback_bits = {2};
  runs[1].high_channels = {7}, runs[1].missed_interrupts = {7};
  runs[2].low_channels = {7, 9};
  // Check failures are given by position, and position 0 is channel 1: this list means 5 failures
  // on channel 1 and 2 on channel 3.
  runs[3].program = "cospoll", runs[3].check_failures = {5, 0, 2, 0};
  int id = 0;
  for (const auto& run : runs) write("run-" + std::to_string(id++), run);

  const auto rows = results::channel_rows(*database_, {});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].board, "Tervo-16");
  EXPECT_EQ(rows[0].channel, 7);
  // Channel 7 fails in runs 0, 1 and 2. Run 1 has both a high and an interrupt failure there but
  // counts as one failing run, so four failures make three runs.
  EXPECT_EQ(rows[0].failing_runs, 3);
  EXPECT_EQ(rows[0].high, 2);
  EXPECT_EQ(rows[0].low, 1);
  EXPECT_EQ(rows[0].interrupt, 1);
  // One failing run each: more failures first, then board and channel.
  EXPECT_EQ(rows[1].board, "Quarn-16");
  EXPECT_EQ(rows[1].channel, 1);
  EXPECT_EQ(rows[1].check, 5);
  EXPECT_EQ(rows[2].board, "Tervo-16");
  EXPECT_EQ(rows[2].channel, 2);
  EXPECT_EQ(rows[2].loopback, 4);
  EXPECT_EQ(rows[3].board, "Quarn-16");
  EXPECT_EQ(rows[3].channel, 3);
  EXPECT_EQ(rows[4].channel, 9);

  RunFilter quarn;
  quarn.board = "Quarn-16";
  EXPECT_EQ(results::channel_rows(*database_, quarn).size(), 2u);
}

// Each filter is checked against the exact ids it must give, newest first. The window case fixes
// the edges: run-1 starts exactly at since and is in, run-3 starts exactly at until and is out.
TEST_P(RunStore, ListFiltersAndOrder) {
  int id = 0;
  for (const auto& run : line_week()) write("run-" + std::to_string(id++), run);
  struct Case {
    RunFilter filter;
    std::vector<std::string> ids;  // newest first
  };
  RunFilter a, failing, day, window;
  a.dut = "A";
  failing.outcome = "FAIL";
  day.since = "2026-12-22T00:00:00.000Z";
  window.since = "2026-12-21T09:00:00.000Z";
  window.until = "2026-12-22T08:00:00.000Z";
  const std::vector<Case> cases = {
      {{}, {"run-5", "run-4", "run-3", "run-2", "run-1", "run-0"}},
      {a, {"run-1", "run-0"}},
      {failing, {"run-0"}},
      {day, {"run-5", "run-4", "run-3"}},
      {window, {"run-2", "run-1"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> ids;
    for (const auto& run : results::list_runs(*database_, cases[i].filter))
      ids.push_back(run.run_id);
    EXPECT_EQ(ids, cases[i].ids) << "case " << i;
  }
  EXPECT_EQ(results::list_runs(*database_, {}, 2).size(), 2u);
  // Index 2 of the full list is run-3, the aborted run of C.
  EXPECT_EQ(results::list_runs(*database_, {}).at(2).outcome, "ABORTED");
}

// More runs than a page of the export, many at one moment, so pages end inside a moment.
TEST_P(RunStore, ExportGoesThroughEveryRunOnceOldestFirst) {
  // Deliberately not in time order, so the order of writing cannot pass for the order of export.
  const char* const moments[] = {"2026-12-24T08:00:00.000Z", "2026-12-24T07:00:00.000Z",
                                 "2026-12-24T09:00:00.000Z"};
  std::vector<std::pair<std::string, std::string>> expected;  // started, id
  std::vector<std::pair<std::string, std::string>> expected_a;
  {
    // One transaction around all the runs; add_run is used here in place of write_run, and the
    // commit below keeps them together.
    results::Transaction transaction(*database_);
    for (int n = 0; n < 1100; ++n) {
      SampleRun run;
      run.started = moments[n % 3];
      // Every fifth run is at station B: 220 of the 1100, which leaves 880 for A.
      run.station = n % 5 ? "A" : "B";
      // 7919 and 1100 share no factor, so the ids are the numbers 0 to 1099, each once, in
      // shuffled order: n = 1 gives run-219, n = 2 gives run-438.
      const std::string id = "run-" + std::to_string((n * 7919) % 1100);
      ASSERT_TRUE(results::add_run(*database_, id, report_of(run)));
      expected.push_back({run.started, id});
      if (run.station == "A") expected_a.push_back({run.started, id});
    }
    transaction.commit();
  }
  // Pairs sort by start, then by id as text, so run-10 comes before run-2. The export must break
  // ties the same way; otherwise a page that ends inside a moment could skip or repeat runs.
  std::sort(expected.begin(), expected.end());
  std::sort(expected_a.begin(), expected_a.end());
  const auto reported = [&](const RunFilter& filter) {
    std::vector<std::pair<std::string, std::string>> seen;
    results::each_report(*database_, filter,
                         [&](const results::RunSummary& run, const std::string& report) {
                           // The report handed over must belong to the summary beside it.
                           EXPECT_EQ(nlohmann::json::parse(report).at("started"), run.started);
                           seen.push_back({run.started, run.run_id});
                         });
    return seen;
  };
  const auto listed = [&](const RunFilter& filter) {
    std::vector<std::pair<std::string, std::string>> seen;
    results::each_run(*database_, filter, [&](const results::RunSummary& run) {
      seen.push_back({run.started, run.run_id});
    });
    return seen;
  };
  RunFilter a;
  a.station = "A";
  EXPECT_EQ(reported({}), expected);
  EXPECT_EQ(listed({}), expected);
  EXPECT_EQ(reported(a), expected_a);
  EXPECT_EQ(listed(a), expected_a);
}

TEST_P(RunStore, ShowFindsARunByAPrefixOfItsId) {
  write("0a1b2c3d-0000-4000-8000-000000000001", {});
  write("0a1b2c3d-0000-4000-8000-000000000002", {});
  write("ffee0000-0000-4000-8000-000000000003", {});
  const auto found = results::run_report(*database_, "ffee");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->run_id, "ffee0000-0000-4000-8000-000000000003");
  EXPECT_EQ(results::run_report(*database_, "0a1b").why(),
            "more than one run has an id beginning '0a1b': give more of it");
  EXPECT_EQ(stored_report(*database_, "0a1c"), "none");
  EXPECT_EQ(stored_report(*database_, "%"), "none");
  EXPECT_EQ(stored_report(*database_, "_"), "none");
}

// Neither the check made by a program run nor the migration may touch a schema newer than this
// build knows. Both throw, and the version is still 99 afterwards.
TEST_P(RunStore, AProgramRunLeavesANewerSchemaAlone) {
  database_->execute("UPDATE schema_version SET version = 99");
  try {
    results::ensure_schema(*database_);
    FAIL() << "a newer schema was taken";
  } catch (const results::DatabaseError& error) {
    EXPECT_EQ(error.fault(), results::Fault::schema);
    EXPECT_NE(std::string(error.what()).find("newer than this build's"), std::string::npos);
  }
  EXPECT_THROW(results::migrate_schema(*database_), results::DatabaseError);
  EXPECT_EQ(results::schema_version(*database_), 99);
}

// A first ran and failed on the 21st, so its pass on the 22nd adds a run to that day, the fourth,
// but no DUT and no first pass.
TEST_P(RunStore, AFirstPassIsADutsFirstRunEverNotItsFirstOfTheDay) {
  auto runs = line_week();
  runs.push_back({});
  runs.back().dut = "A";  // retested, and passing, the next day
  runs.back().started = "2026-12-22T11:00:00.000Z";
  int id = 0;
  for (const auto& run : runs) write("run-" + std::to_string(id++), run);
  const auto by_day = results::yield_rows(*database_, {}, results::YieldGroup::day);
  ASSERT_EQ(by_day.size(), 2u);
  EXPECT_EQ(by_day[1].runs, 4);
  EXPECT_EQ(by_day[1].duts, 1);  // C only
  EXPECT_EQ(by_day[1].first_pass_duts, 0);
}

// The passing run is written first and is the DUT's first attempt until the earlier, failing one
// arrives. The start time decides, not the order of writing, so the mark must move to the earlier
// run and the first pass is lost.
TEST_P(RunStore, ARunSentLateFromAQueueTakesTheFirstRunsPlace) {
  SampleRun later, earlier;
  later.dut = earlier.dut = "SN-7";
  later.started = "2026-12-24T10:00:00.000Z";
  earlier.started = "2026-12-24T09:00:00.000Z";
  earlier.high_channels = {1};
  write("later", later);
  write("earlier", earlier);  // it waited in a station's queue
  const auto rows = results::yield_rows(*database_, {}, results::YieldGroup::program);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].duts, 1);
  EXPECT_EQ(rows[0].first_pass_duts, 0);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE first_attempt = 1 AND run_id = 'earlier'"), 1);
}

// Two runs of one DUT that started in the same millisecond (two stations, or a clock that steps):
// one of them is its first run, the same one whichever arrives first, by the order of the ids.
TEST_P(RunStore, TwoRunsInOneMillisecondGiveTheirDutOneFirstRun) {
  for (const bool lower_first : {true, false}) {
    SCOPED_TRACE(lower_first ? "the lower id written first" : "the higher id written first");
    SampleRun failing, passing;
    failing.dut = passing.dut = lower_first ? "SN-A" : "SN-B";
    failing.high_channels = {2};
    const std::string lower = std::string("run-1-") + (lower_first ? "a" : "b");
    const std::string higher = std::string("run-2-") + (lower_first ? "a" : "b");
    if (lower_first) {
      write(lower, failing);
      write(higher, passing);
    } else {
      write(higher, passing);
      write(lower, failing);
    }
    EXPECT_EQ(
        count("SELECT count(*) FROM runs WHERE first_attempt = 1 AND dut = '" + *failing.dut + "'"),
        1);
    EXPECT_EQ(count("SELECT first_attempt FROM runs WHERE run_id = '" + lower + "'"), 1);
  }
  const auto rows = results::yield_rows(*database_, {}, results::YieldGroup::program);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].duts, 2);
  EXPECT_EQ(rows[0].first_pass_duts, 0);  // each DUT's first run is the failing one
}

TEST_P(RunStore, AnOlderSchemaIsUpgradedInPlaceByTheCommandOnly) {
  auto old = results_testing::empty_database(GetParam(), scratch_, "older");
  results::create_schema_at(*old, 1);
  SampleRun run;
  run.dut = "SN-1";
  const std::string report = report_of(run);
  old->execute(
      "INSERT INTO runs (run_id, program, version, board, bench, clock, dut, station, operator,"
      " started, finished, bench_ns, ended, outcome, exit_status, recorded, report) VALUES"
      " ('run-1', 'relaytest16', '0.1.0', 'Tervo-16', NULL, 'fast', 'SN-1', 'st', 'op',"
      " '2026-12-24T08:00:00.000Z', '2026-12-24T08:00:01.000Z', 1, 'completed', 'PASS', 0,"
      " '2026-12-24T08:00:01.000Z', $1)",
      {report});
  try {
    results::ensure_schema(*old);
    FAIL() << "a program run took an older schema";
  } catch (const results::DatabaseError& error) {
    EXPECT_EQ(error.fault(), results::Fault::schema);
    EXPECT_NE(std::string(error.what()).find("upgrade it with 'benchstation-results migrate'"),
              std::string::npos);
  }
  EXPECT_EQ(results::schema_version(*old), 1);

  EXPECT_EQ(results::migrate_schema(*old), 1);
  EXPECT_EQ(results::schema_version(*old), results::kSchemaVersion);
  EXPECT_EQ(stored_report(*old, "run-1"), report);
  const auto rows = results::yield_rows(*old, {}, results::YieldGroup::program);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first_pass_duts, 1);
  EXPECT_TRUE(results::write_run(*old, "run-2", report_of(run)));
  EXPECT_EQ(results::migrate_schema(*old), results::kSchemaVersion);  // nothing to do
}

// A replay of a recorded run tested no board: kept and named as a replay of that run, never its
// DUT's first run nor in the yield or the failing channels, however early it started.
TEST_P(RunStore, AReplayIsKeptApartFromTheRuns) {
  SampleRun recorded;
  recorded.dut = "SN-0042";
  recorded.started = "2026-12-24T10:00:00.000Z";
  recorded.high_channels = {2};
  write("recorded", recorded);
  const auto yield_before = results::yield_rows(*database_, {}, results::YieldGroup::program);
  const auto by_bench_before = results::yield_rows(*database_, {}, results::YieldGroup::bench);
  const auto channels_before = results::channel_rows(*database_, {});

  SampleRun replayed = recorded;
  replayed.started = "2026-12-24T09:00:00.000Z";  // before the run: it would take its first pass
  replayed.high_channels = {5, 6};
  replayed.loopback_bits = {1};
  for (const char* recorded_id : {"recorded", ""}) {
    SCOPED_TRACE(recorded_id);
    nlohmann::json report = nlohmann::json::parse(report_of(replayed));
    report["replay_of"] = recorded_id;
    const std::string id = std::string("replay-of-") + recorded_id;
    ASSERT_TRUE(results::write_run(*database_, id, report.dump()));
    const auto yield = results::yield_rows(*database_, {}, results::YieldGroup::program);
    ASSERT_EQ(yield.size(), 1u);
    EXPECT_EQ(yield[0].runs, yield_before[0].runs);
    EXPECT_EQ(yield[0].duts, 1);
    EXPECT_EQ(yield[0].first_pass_duts, yield_before[0].first_pass_duts);
    EXPECT_EQ(results::yield_rows(*database_, {}, results::YieldGroup::bench)[0].runs,
              by_bench_before[0].runs);
    const auto channels = results::channel_rows(*database_, {});
    ASSERT_EQ(channels.size(), channels_before.size());
    EXPECT_EQ(channels[0].channel, 2);
    EXPECT_EQ(channels[0].failing_runs, 1);
    EXPECT_EQ(count("SELECT first_attempt FROM runs WHERE run_id = 'recorded'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM runs WHERE run_id = '" + id +
                    "' AND first_attempt = 0 AND replay_of = '" + recorded_id + "'"),
              1);
  }
  // Listed, each marked with the run it replayed.
  const auto listed = results::list_runs(*database_, {});
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& run : listed) {
    if (run.run_id == "recorded")
      EXPECT_FALSE(run.replay_of);
    else
      EXPECT_EQ(run.replay_of, run.run_id.substr(std::string("replay-of-").size()));
  }
  // A later run of the DUT is still not its first.
  SampleRun retest = recorded;
  retest.started = "2026-12-24T11:00:00.000Z";
  write("retest", retest);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE first_attempt = 1"), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, RunStore,
                         testing::ValuesIn(results_testing::backends_under_test()),
                         results_testing::backend_name);

}  // namespace
