// SPDX-License-Identifier: GPL-2.0-or-later
// What the line asks of a results database of 100,000 runs: the yield and the failing channels,
// on SQLite and on a PostgreSQL server of the benchmark's own, each beside the anchor of a count
// of the runs (the least any question over them costs).
// Run: build/bin/results_queries   (making the two databases takes a minute or two)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "perf/anchor_ratio.h"
#include "perf/results_line.h"
#include "results/postgres_database.h"
#include "results/queries.h"
#include "results/sqlite_database.h"
#include "results/tests/postgres_server.h"
#include "testing/scratch_folder.h"

namespace {

constexpr std::size_t kRuns = 100'000;

results::Database& sqlite_line() {
  static testing_support::ScratchFolder scratch;
  static std::unique_ptr<results::Database> database = [] {
    auto made = results::open_sqlite((scratch.path() / "line.sqlite").string(), true);
    std::fprintf(stderr, "making %zu runs in SQLite ...\n", kRuns);
    perf::fill_line(*made, kRuns);
    made->execute("ANALYZE");
    return made;
  }();
  return *database;
}

results::Database& postgres_line() {
  static std::unique_ptr<results::Database> database = [] {
    auto& server = results_testing::shared_postgres_server();
    server.create_database("line");
    auto made = results::open_postgres(server.uri("line"));
    std::fprintf(stderr, "making %zu runs in PostgreSQL ...\n", kRuns);
    perf::fill_line(*made, kRuns);
    made->execute("ANALYZE");
    return made;
  }();
  return *database;
}

results::Database& line(const benchmark::State& state) {
  return state.range(0) == 0 ? sqlite_line() : postgres_line();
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

void BM_YieldByDay(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return results::yield_rows(database, {}, results::YieldGroup::day); });
}

void BM_Channels(benchmark::State& state) {
  auto& database = line(state);
  answer(state, [&] { return results::channel_rows(database, {}); });
}

void BM_ChannelsOfABoardInAWeek(benchmark::State& state) {
  auto& database = line(state);
  results::RunFilter week;
  week.board = "Tervo-16";
  week.since = "2026-10-01T00:00:00.000Z";
  week.until = "2026-10-08T00:00:00.000Z";
  answer(state, [&] { return results::channel_rows(database, week); });
}

// 0: SQLite, 1: PostgreSQL. Wall time: the server's work is another process's CPU.
#define RESULTS_BENCHMARK(name) \
  BENCHMARK(name)->ArgName("postgres")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()

RESULTS_BENCHMARK(BM_CountRuns);
RESULTS_BENCHMARK(BM_YieldByProgram);
RESULTS_BENCHMARK(BM_YieldByDay);
RESULTS_BENCHMARK(BM_Channels);
RESULTS_BENCHMARK(BM_ChannelsOfABoardInAWeek);

}  // namespace

int main(int argc, char** argv) {
  std::vector<perf::AnchorRatio> ratios;
  for (const char* backend : {"postgres:0", "postgres:1"}) {
    for (const char* figure :
         {"BM_YieldByProgram", "BM_YieldByDay", "BM_Channels", "BM_ChannelsOfABoardInAWeek"}) {
      ratios.push_back(
          {std::string(figure) + "/" + backend, std::string("BM_CountRuns/") + backend, "wall_ms"});
    }
  }
  return perf::run_with_anchors(argc, argv, ratios);
}
