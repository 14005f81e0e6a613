// SPDX-License-Identifier: GPL-2.0-or-later
// What the line asks of a results database of 10,000, 100,000 and 1,000,000 runs (and of a
// million spread over more stations, whose tallies have many more keys): the yield by
// program, bench and day and the failing channels, each unfiltered and under the filters a line
// uses, on SQLite and on a PostgreSQL server of the benchmark's own. The questions of programs,
// boards, benches, stations and whole days are read from the day's tallies, so their time should
// not grow with the runs (the ratios printed at the end); a DUT's runs and the hours of a day are
// counted through an index. Beside them the anchor of a count of the runs, and the yield counted
// from every run as before the tallies.
// Run: build/bin/results_queries   (making the databases takes a few minutes)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "perf/anchor_ratio.h"
#include "perf/results_line.h"
#include "results/day_tallies.h"
#include "results/postgres_database.h"
#include "results/queries.h"
#include "results/sqlite_database.h"
#include "results/tests/postgres_server.h"
#include "testing/scratch_folder.h"

namespace {

constexpr std::size_t kWritten = 10'000;

// Ten thousand runs written as stations write them; a million as a hundred copies of them under
// other ids and DUTs, copied by SQL (writing a million runs one by one takes most of an hour),
// with the tallies made anew from them as the upgrade makes them. The copies fall on the same
// days, programs, boards and stations, so the tallies have as many rows as of the 10,000 runs;
// unless `spread`, where each copy's stations are moved up by its number (station-3 of copy 5 is
// station-8), as a line's history spreads its failures over more keys: 119 stations, not 20.
void fill(results::Database& database, std::size_t runs, bool spread) {
  perf::fill_line(database, kWritten);
  if (runs > kWritten) {
    results::Transaction transaction(database);
    const char* const columns =
        "program, version, board, bench, clock, operator, trace_file, vcd_file, started,"
        " finished, bench_ns, ended, outcome, exit_status, recorded, first_attempt, replay_of";
    for (std::size_t copy = 1; copy < runs / kWritten; ++copy) {
      const std::string suffix = "'." + std::to_string(copy) + "'";
      const std::string station =
          spread ? "'station-' || CAST(CAST(substr(station, 9) AS INTEGER) + " +
                       std::to_string(copy) + " AS TEXT)"
                 : std::string("station");
      database.execute(std::string("INSERT INTO runs (run_id, dut, station, ") + columns +
                       ") SELECT run_id || " + suffix + ", dut || " + suffix + ", " + station +
                       ", " + columns + " FROM runs WHERE length(run_id) = 36");
      database.execute(
          "INSERT INTO channel_failures (run_id, board, channel, kind, failures)"
          " SELECT run_id || " +
          suffix +
          ", board, channel, kind, failures FROM channel_failures"
          " WHERE length(run_id) = 36");
    }
    // Made anew into empty tables, as the upgrade fills them: on PostgreSQL a DELETE would leave
    // the written runs' tallies dead beside them, and a vacuum does not give the pages back.
    const bool postgres = database.backend() == results::Database::Backend::postgresql;
    for (const char* table : {"yield_days", "channel_days", "yield_totals", "channel_totals"})
      database.execute((postgres ? "TRUNCATE " : "DELETE FROM ") + std::string(table));
    const auto& days = results::day_tally_tables();
    for (std::size_t i = 2; i < days.size(); ++i) database.execute(days[i]);
    const auto& totals = results::total_tally_tables();
    for (std::size_t i = 2; i < totals.size(); ++i) database.execute(totals[i]);
    transaction.commit();
  }
  // A station's server is vacuumed and its statistics kept up; here as soon as the runs are in.
  database.execute(database.backend() == results::Database::Backend::postgresql ? "VACUUM ANALYZE"
                                                                                : "ANALYZE");
}

std::string line_name(std::size_t runs, bool spread) {
  return "line" + std::to_string(runs) + (spread ? "spread" : "");
}

results::Database& sqlite_line(std::size_t runs, bool spread) {
  static testing_support::ScratchFolder scratch;
  static std::map<std::string, std::unique_ptr<results::Database>> made;
  auto& database = made[line_name(runs, spread)];
  if (!database) {
    database = results::open_sqlite(
        (scratch.path() / (line_name(runs, spread) + ".sqlite")).string(), true);
    std::fprintf(stderr, "making %zu runs%s in SQLite ...\n", runs, spread ? " (spread)" : "");
    fill(*database, runs, spread);
  }
  return *database;
}

results::Database& postgres_line(std::size_t runs, bool spread) {
  static std::map<std::string, std::unique_ptr<results::Database>> made;
  auto& database = made[line_name(runs, spread)];
  if (!database) {
    auto& server = results_testing::shared_postgres_server();
    server.create_database(line_name(runs, spread));
    database = results::open_postgres(server.uri(line_name(runs, spread)));
    std::fprintf(stderr, "making %zu runs%s in PostgreSQL ...\n", runs, spread ? " (spread)" : "");
    fill(*database, runs, spread);
  }
  return *database;
}

// Arguments: the backend (0: SQLite, 1: PostgreSQL), the count of runs and whether the copies
// are spread over more stations.
results::Database& line(const benchmark::State& state) {
  const auto runs = static_cast<std::size_t>(state.range(1));
  const bool spread = state.range(2) != 0;
  return state.range(0) == 0 ? sqlite_line(runs, spread) : postgres_line(runs, spread);
}

// Each answer's wall time, as a counter the ratios compare: the median answer's, where a mean
// takes in every time the loaded machine left the benchmark or the server waiting, which made
// one PostgreSQL question of 0.08 ms vary by 15-30 % between repetitions.
template <typename Ask>
void answer(benchmark::State& state, Ask ask) {
  std::vector<double> times_s;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ask());
    times_s.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (times_s.empty()) return;
  const auto middle = times_s.begin() + static_cast<std::ptrdiff_t>(times_s.size() / 2);
  std::nth_element(times_s.begin(), middle, times_s.end());
  state.counters["wall_ms"] = *middle * 1e3;
}

void BM_CountRuns(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return database.query("SELECT count(*) FROM runs"); });
}

// The same counted from every run, as before the tallies: what they save.
void BM_YieldByProgramCountingEveryRun(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] {
    return results::yield_rows(database, {}, results::YieldGroup::program,
                               results::Counting::every_run);
  });
}

// The filters a line puts to its questions. The first ones the tallies answer; a DUT and hours
// of a day they cannot, and those are counted from the runs, through an index.
struct Filter {
  const char* name;
  results::RunFilter filter;
};

std::vector<Filter> filters() {
  const auto with = [](auto set) {
    results::RunFilter filter;
    set(filter);
    return filter;
  };
  return {
      {"", {}},
      {"OfAProgram", with([](auto& f) { f.program = "relaytest8"; })},
      {"OfABoard", with([](auto& f) { f.board = "Tervo-16"; })},
      {"OfABench", with([](auto& f) { f.bench = "built-in healthy bench"; })},
      {"OfAStation", with([](auto& f) { f.station = "station-7"; })},
      {"InAWeek", with([](auto& f) {
         f.since = "2026-10-01T00:00:00.000Z";
         f.until = "2026-10-08T00:00:00.000Z";
       })},
      {"OfABoardInAWeek", with([](auto& f) {
         f.board = "Tervo-16";
         f.since = "2026-10-01T00:00:00.000Z";
         f.until = "2026-10-08T00:00:00.000Z";
       })},
      {"OfAStationOnADay", with([](auto& f) {
         f.station = "station-7";
         f.since = "2026-10-02T00:00:00.000Z";
         f.until = "2026-10-03T00:00:00.000Z";
       })},
      {"OfADut", with([](auto& f) { f.dut = "SN-4242"; })},
      {"InHoursOfADay", with([](auto& f) {
         f.since = "2026-10-02T08:00:00.000Z";
         f.until = "2026-10-02T12:00:00.000Z";
       })},
  };
}

struct Question {
  const char* name;
  std::function<std::size_t(results::Database&, const results::RunFilter&)> ask;
};

std::vector<Question> questions() {
  const auto yield = [](results::YieldGroup group) {
    return [group](results::Database& database, const results::RunFilter& filter) {
      return results::yield_rows(database, filter, group).size();
    };
  };
  return {
      {"BM_YieldByProgram", yield(results::YieldGroup::program)},
      {"BM_YieldByBench", yield(results::YieldGroup::bench)},
      {"BM_YieldByDay", yield(results::YieldGroup::day)},
      {"BM_Channels",
       [](results::Database& database, const results::RunFilter& filter) {
         return results::channel_rows(database, filter).size();
       }},
  };
}

// Wall time: the server's work is another process's CPU.
void arguments(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"postgres", "runs", "spread"});
  for (const std::int64_t backend : {0, 1}) {
    for (const std::int64_t runs : {10'000, 100'000, 1'000'000})
      benchmark->Args({backend, runs, 0});
    benchmark->Args({backend, 1'000'000, 1});
  }
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  arguments(benchmark::RegisterBenchmark("BM_CountRuns", BM_CountRuns));
  arguments(benchmark::RegisterBenchmark("BM_YieldByProgramCountingEveryRun",
                                         BM_YieldByProgramCountingEveryRun));
  std::vector<std::string> names;
  for (const auto& question : questions()) {
    for (const auto& [filter_name, filter] : filters()) {
      names.push_back(std::string(question.name) + filter_name);
      arguments(benchmark::RegisterBenchmark(
          names.back().c_str(), [ask = question.ask, filter = filter](benchmark::State& state) {
            auto& database = line(state);
            answer(state, [&] { return ask(database, filter); });
          }));
    }
  }
  // Each question on a million runs (spread or not) and on a hundred thousand against ten
  // thousand: the
  // tallies' answers should take as long whatever the history. SQLite's work is all this
  // process's CPU time, which a loaded machine stretches far less than the wall clock; the
  // server's work is another process's, so PostgreSQL's is its wall time.
  std::vector<perf::AnchorRatio> ratios;
  for (const auto& [backend, counter] : {std::pair("postgres:0", ""), {"postgres:1", "wall_ms"}}) {
    for (const auto& name : names) {
      const std::string at = name + "/" + backend + "/runs:";
      for (const char* runs : {"100000/spread:0", "1000000/spread:0", "1000000/spread:1"})
        ratios.push_back({at + runs + "/", at + "10000/spread:0/", counter});
    }
  }
  return perf::run_with_anchors(argc, argv, ratios);
}
