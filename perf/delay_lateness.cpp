// How late live-mode delay() waits end on the wall clock, and the CPU they use.
// Run: build/bin/delay_lateness   (each wait length gets a few seconds of samples)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "station/platform.h"
#include "station/station.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_LiveDelay(benchmark::State& state) {
  const auto ms = static_cast<std::uint16_t>(state.range(0));
  station::StationConfig config;
  config.clock_mode = station::BenchClock::Mode::live;
  station::Station pc(config, std::make_unique<station::ScriptKeySource>());
  station::StationScope scope(pc);
  std::vector<double> late_us;
  int early = 0;
  double busy = 0;
  double waited = 0;
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    station::delay(ms);
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    busy += cpu_seconds() - cpu_before;
    waited += elapsed;
    state.SetIterationTime(elapsed);
    const double late = (elapsed - ms / 1000.0) * 1e6;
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

BENCHMARK(BM_LiveDelay)->Arg(5)->Iterations(400)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelay)->Arg(10)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelay)->Arg(100)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveDelay)->Arg(500)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
