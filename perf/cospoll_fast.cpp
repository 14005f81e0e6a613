// SPDX-License-Identifier: GPL-2.0-or-later
// cospoll --fast: passes per second, its text against plain vsnprintf, and what --trace adds
// (bytes per bench second, passes per second traced).
// Run: build/bin/cospoll_fast
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "perf/anchor_ratio.h"
#include "perf/cospoll_run.h"
#include "perf/counting_file.h"
#include "station/platform.h"
#include "station/station.h"

namespace {

// Measures whole cospoll runs of a fixed number of passes, untraced and traced, and separately the
// cost of formatting one pass's status text. The two run benchmarks go through perf::run_cospoll
// and turn its result into counters, while the two text benchmarks format the same values in a
// tight loop. The main function hands both pairs to run_with_anchors, which prints the ratios
// after the run.
constexpr std::uint64_t kPasses = 200'000;

// Reports the wall time measured inside the run as the iteration's time. For example, 200,000
// passes in 0.1 s give 2,000,000 passes_per_s and 500 ns_per_pass.
void report(benchmark::State& state, const perf::CospollResult& run) {
  state.SetIterationTime(run.wall_s);
  state.counters["passes_per_s"] = static_cast<double>(run.passes) / run.wall_s;
  state.counters["ns_per_pass"] = run.wall_s * 1e9 / static_cast<double>(run.passes);
}

void BM_CospollFast(benchmark::State& state) {
  for (auto _ : state) {
    perf::CospollOptions options;
    options.passes = kPasses;
    report(state, perf::run_cospoll(std::move(options)));
  }
}

void BM_CospollFastTraced(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t bytes = 0;
    perf::CospollOptions options;
    options.passes = kPasses;
    options.trace = perf::open_counting_file(bytes);
    const auto run = perf::run_cospoll(std::move(options));
    report(state, run);
    // Divided by the station clock's time, not by wall time. run_cospoll has already closed the
    // trace when the count is read here.
    state.counters["trace_bytes_per_bench_s"] = static_cast<double>(bytes) / run.bench_s;
    state.counters["trace_bytes_per_pass"] =
        static_cast<double>(bytes) / static_cast<double>(run.passes);
  }
}

// The text of one cospoll pass (the two status lines), through the station's printf onto the
// screen, against vsnprintf into a buffer.
void BM_PassTextPrintf(benchmark::State& state) {
  station::Station pc({}, std::make_unique<station::ScriptKeySource>());
  station::StationScope scope(pc);
  unsigned value = 0;
  for (auto _ : state) {
    ++value;
    // Going back to the same row each time rewrites the same two lines instead of moving down the
    // screen.
    station::gotoxy(1, 19);
    station::printf("portA:%02X COSA:%02X portB:%02X COSB:%02X stat7:%02X\r\n", value & 0xFF,
                    (value >> 1) & 0xFF, (value >> 2) & 0xFF, (value >> 3) & 0xFF,
                    (value >> 4) & 0xFF);
    station::printf("old A:%02X calc:%02X old B:%02X calc:%02X\r\n", value & 0xFF,
                    (value >> 1) & 0xFF, (value >> 2) & 0xFF, (value >> 3) & 0xFF);
  }
}

// The attribute lets the compiler check the arguments against the format. DoNotOptimize keeps the
// formatting from being dropped, since nothing reads the buffer.
[[gnu::format(printf, 1, 2)]] int format_only(const char* format, ...) {
  static char buffer[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  benchmark::DoNotOptimize(buffer);
  return length;
}

// Uses the same formats and values as BM_PassTextPrintf, so the ratio shows what the cursor move
// and the screen add.
void BM_PassTextVsnprintf(benchmark::State& state) {
  unsigned value = 0;
  for (auto _ : state) {
    ++value;
    format_only("portA:%02X COSA:%02X portB:%02X COSB:%02X stat7:%02X\r\n", value & 0xFF,
                (value >> 1) & 0xFF, (value >> 2) & 0xFF, (value >> 3) & 0xFF, (value >> 4) & 0xFF);
    format_only("old A:%02X calc:%02X old B:%02X calc:%02X\r\n", value & 0xFF, (value >> 1) & 0xFF,
                (value >> 2) & 0xFF, (value >> 3) & 0xFF);
  }
}

// One iteration is already a full run of kPasses, so the library must not scale the count up. The
// three repetitions supply the median that the ratio uses.
BENCHMARK(BM_CospollFast)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CospollFastTraced)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassTextPrintf);
BENCHMARK(BM_PassTextVsnprintf);

}  // namespace

int main(int argc, char** argv) {
  // An empty counter compares CPU time. With ns_per_pass, 600 traced against 500 untraced prints
  // 1.200, so above 1 means tracing costs time.
  return perf::run_with_anchors(argc, argv,
                                {{"BM_PassTextPrintf", "BM_PassTextVsnprintf", ""},
                                 {"BM_CospollFastTraced", "BM_CospollFast", "ns_per_pass"}});
}
