// SPDX-License-Identifier: GPL-2.0-or-later
// CPU that live cospoll --sim takes of one core, against a run that sleeps between bench
// milliseconds (the fast clock, paced by plain clock_nanosleep).
// Run: build/bin/live_cpu   (about 15 seconds)
#include <benchmark/benchmark.h>

#include "perf/anchor_ratio.h"
#include "perf/cospoll_run.h"

namespace {

constexpr double kSeconds = 2.0;

void report(benchmark::State& state, const perf::CospollResult& run) {
  state.SetIterationTime(run.wall_s);
  state.counters["cpu_pct"] = 100.0 * run.cpu_s / run.wall_s;
  state.counters["passes_per_s"] = static_cast<double>(run.passes) / run.wall_s;
  state.counters["bench_per_wall"] = run.bench_s / run.wall_s;
}

void BM_LiveCospollCpu(benchmark::State& state) {
  for (auto _ : state) {
    perf::CospollOptions options;
    options.live = true;
    options.seconds = kSeconds;
    report(state, perf::run_cospoll(std::move(options)));
  }
}

void BM_PlainSleepPacer(benchmark::State& state) {
  for (auto _ : state) {
    perf::CospollOptions options;
    options.plain_sleep_pacer = true;
    options.seconds = kSeconds;
    report(state, perf::run_cospoll(std::move(options)));
  }
}

BENCHMARK(BM_LiveCospollCpu)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PlainSleepPacer)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  return perf::run_with_anchors(argc, argv,
                                {{"BM_LiveCospollCpu", "BM_PlainSleepPacer", "cpu_pct"}});
}
