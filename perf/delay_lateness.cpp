// SPDX-License-Identifier: GPL-2.0-or-later
// How late live-mode delay() waits end on the wall clock, and the CPU they use, against a plain
// absolute clock_nanosleep of the same length.
// Run: build/bin/delay_lateness   (each wait length gets a few seconds of samples)
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "perf/anchor_ratio.h"
#include "perf/cospoll_run.h"
#include "station/platform.h"
#include "station/station.h"
#include "station/timer.h"

namespace {

// Times each wait and its CPU, and reports lateness percentiles.
template <typename Wait>
void measure(benchmark::State& state, double seconds, Wait wait) {
  std::vector<double> late_us;
  int early = 0;
  double busy = 0;
  double waited = 0;
  for (auto _ : state) {
    const double cpu_before = perf::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    wait(start);
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    busy += perf::cpu_seconds() - cpu_before;
    waited += elapsed;
    state.SetIterationTime(elapsed);
    const double late = (elapsed - seconds) * 1e6;
    if (late < 0) ++early;
    late_us.push_back(late);
  }
  std::sort(late_us.begin(), late_us.end());
  auto at = [&](double q) {
    return late_us[std::min(late_us.size() - 1, static_cast<std::size_t>(q * late_us.size()))];
  };
  state.counters["late_median_us"] = at(0.5);
  state.counters["late_p99_us"] = at(0.99);
  state.counters["late_max_us"] = late_us.back();
  state.counters["early"] = early;
  state.counters["cpu_pct"] = 100.0 * busy / waited;
}

void BM_LiveDelay(benchmark::State& state) {
  const auto ms = static_cast<std::uint16_t>(state.range(0));
  station::StationConfig config;
  config.pace = station::Pace::live;
  station::Station pc(config, std::make_unique<station::ScriptKeySource>());
  station::StationScope scope(pc);
  measure(state, ms / 1000.0, [ms](auto) { station::delay(ms); });
}

// The same with a bench event at the delay's very end (a board's input settling then): the wait
// for the event must not oversleep the end.
void BM_LiveDelayEventAtItsEnd(benchmark::State& state) {
  const auto ms = static_cast<std::uint16_t>(state.range(0));
  station::StationConfig config;
  config.pace = station::Pace::live;
  station::Station pc(config, std::make_unique<station::ScriptKeySource>());
  station::StationScope scope(pc);
  station::Timer event(pc.clock(), [] {});
  measure(state, ms / 1000.0, [ms, &pc, &event](auto) {
    const std::uint64_t start = std::max(pc.clock().now_ns(), pc.pacer().wall_ns());
    event.arm_at(start + ms * 1'000'000u);
    station::delay(ms);
  });
}

// The anchor: one absolute sleep to the deadline, with the same timer slack as the station's.
void BM_PlainNanosleep(benchmark::State& state) {
  const auto ns = state.range(0) * 1'000'000;
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  measure(state, static_cast<double>(ns) / 1e9, [ns](std::chrono::steady_clock::time_point start) {
    const auto deadline = start.time_since_epoch().count() + ns;
    timespec ts{static_cast<time_t>(deadline / 1'000'000'000),
                static_cast<long>(deadline % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  });
}

BENCHMARK(BM_LiveDelay)->Arg(5)->Iterations(400)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainNanosleep)
    ->Arg(5)
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelayEventAtItsEnd)
    ->Arg(5)
    ->Iterations(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelay)->Arg(10)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelay)->Arg(100)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelay)->Arg(500)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return perf::run_with_anchors(argc, argv,
                                {{"BM_LiveDelay/5/", "BM_PlainNanosleep/5/", "late_p99_us"},
                                 {"BM_LiveDelay/5/", "BM_PlainNanosleep/5/", "cpu_pct"}});
}
