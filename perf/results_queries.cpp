// SPDX-License-Identifier: GPL-2.0-or-later
// What the line asks of a results database of 10,000 and of 1,000,000 runs: the yield and the
// failing channels, on SQLite and on a PostgreSQL server of the benchmark's own, each beside the
// anchor of a count of the runs (the least any question over them costs). The unfiltered and
// whole-day questions are read from the day's tallies, so their time should not grow with the
// runs; a DUT's yield counts its runs through an index.
// Run: build/bin/results_queries   (making the databases takes a few minutes)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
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
// with the tallies made anew from them as the upgrade makes them.
void fill(results::Database& database, std::size_t runs) {
  perf::fill_line(database, kWritten);
  if (runs > kWritten) {
    results::Transaction transaction(database);
    const char* const columns =
        "program, version, board, bench, clock, station, operator, trace_file, vcd_file, started,"
        " finished, bench_ns, ended, outcome, exit_status, recorded, first_attempt, replay_of";
    for (std::size_t copy = 1; copy < runs / kWritten; ++copy) {
      const std::string suffix = "'." + std::to_string(copy) + "'";
      database.execute(std::string("INSERT INTO runs (run_id, dut, ") + columns +
                       ") SELECT run_id || " + suffix + ", dut || " + suffix + ", " + columns +
                       " FROM runs WHERE length(run_id) = 36");
      database.execute(
          "INSERT INTO channel_failures (run_id, board, channel, kind, failures)"
          " SELECT run_id || " +
          suffix +
          ", board, channel, kind, failures FROM channel_failures"
          " WHERE length(run_id) = 36");
    }
    database.execute("DELETE FROM yield_days");
    database.execute("DELETE FROM channel_days");
    const auto& tables = results::day_tally_tables();
    for (std::size_t i = 2; i < tables.size(); ++i) database.execute(tables[i]);
    transaction.commit();
  }
  // The copy left the tallies' first rows dead on PostgreSQL; a station's server is vacuumed.
  database.execute(database.backend() == results::Database::Backend::postgresql ? "VACUUM ANALYZE"
                                                                                : "ANALYZE");
}

results::Database& sqlite_line(std::size_t runs) {
  static testing_support::ScratchFolder scratch;
  static std::map<std::size_t, std::unique_ptr<results::Database>> made;
  auto& database = made[runs];
  if (!database) {
    database = results::open_sqlite(
        (scratch.path() / ("line" + std::to_string(runs) + ".sqlite")).string(), true);
    std::fprintf(stderr, "making %zu runs in SQLite ...\n", runs);
    fill(*database, runs);
  }
  return *database;
}

results::Database& postgres_line(std::size_t runs) {
  static std::map<std::size_t, std::unique_ptr<results::Database>> made;
  auto& database = made[runs];
  if (!database) {
    auto& server = results_testing::shared_postgres_server();
    const std::string name = "line" + std::to_string(runs);
    server.create_database(name);
    database = results::open_postgres(server.uri(name));
    std::fprintf(stderr, "making %zu runs in PostgreSQL ...\n", runs);
    fill(*database, runs);
  }
  return *database;
}

// Arguments: the backend (0: SQLite, 1: PostgreSQL) and the count of runs.
results::Database& line(const benchmark::State& state) {
  const auto runs = static_cast<std::size_t>(state.range(1));
  return state.range(0) == 0 ? sqlite_line(runs) : postgres_line(runs);
}

// Each answer's wall time, as a counter the anchors compare.
template <typename Ask>
void answer(benchmark::State& state, Ask ask) {
  double total_s = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ask());
    total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["wall_ms"] = total_s * 1e3 / static_cast<double>(state.iterations());
}

void BM_CountRuns(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return database.query("SELECT count(*) FROM runs"); });
}

void BM_YieldByProgram(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return results::yield_rows(database, {}, results::YieldGroup::program); });
}

// The same counted from every run, as before the tallies: what they save.
void BM_YieldByProgramCountingEveryRun(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] {
    return results::yield_rows(database, {}, results::YieldGroup::program,
                               results::Counting::every_run);
  });
}

void BM_YieldByDay(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return results::yield_rows(database, {}, results::YieldGroup::day); });
}

void BM_Channels(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return results::channel_rows(database, {}); });
}

void BM_YieldOfADut(benchmark::State& state) {
  auto& database = line(state);
  results::RunFilter dut;
  dut.dut = "SN-4242";
  answer(state, [&] { return results::yield_rows(database, dut, results::YieldGroup::program); });
}

void BM_ChannelsOfABoardInAWeek(benchmark::State& state) {
  auto& database = line(state);
  results::RunFilter week;
  week.board = "Tervo-16";
  week.since = "2026-10-01T00:00:00.000Z";
  week.until = "2026-10-08T00:00:00.000Z";
  answer(state, [&] { return results::channel_rows(database, week); });
}

// Wall time: the server's work is another process's CPU.
#define RESULTS_BENCHMARK(name)                    \
  BENCHMARK(name)                                  \
      ->ArgNames({"postgres", "runs"})             \
      ->ArgsProduct({{0, 1}, {10'000, 1'000'000}}) \
      ->Unit(benchmark::kMillisecond)              \
      ->UseRealTime()

RESULTS_BENCHMARK(BM_CountRuns);
RESULTS_BENCHMARK(BM_YieldByProgram);
RESULTS_BENCHMARK(BM_YieldByProgramCountingEveryRun);
RESULTS_BENCHMARK(BM_YieldByDay);
RESULTS_BENCHMARK(BM_Channels);
RESULTS_BENCHMARK(BM_YieldOfADut);
RESULTS_BENCHMARK(BM_ChannelsOfABoardInAWeek);

}  // namespace

int main(int argc, char** argv) {
  std::vector<perf::AnchorRatio> ratios;
  for (const char* backend : {"postgres:0/runs:10000", "postgres:0/runs:1000000",
                              "postgres:1/runs:10000", "postgres:1/runs:1000000"}) {
    for (const char* figure : {"BM_YieldByProgram", "BM_YieldByDay", "BM_Channels",
                               "BM_YieldOfADut", "BM_ChannelsOfABoardInAWeek"}) {
      ratios.push_back(
          {std::string(figure) + "/" + backend, std::string("BM_CountRuns/") + backend, "wall_ms"});
    }
  }
  return perf::run_with_anchors(argc, argv, ratios);
}
