// SPDX-License-Identifier: GPL-2.0-or-later
#include "perf/anchor_ratio.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>

namespace perf {
namespace {

// Runs the registered benchmarks, keeps one result per benchmark name and then divides each figure
// by its anchor. The library hands finished runs to the reporter, which prints them as usual and
// also stores their CPU time and counters in a map. Once the run is over, run_with_anchors reads
// the pairs back from that map, so lookups make sense only after RunSpecifiedBenchmarks has
// returned.
class Collector final : public benchmark::ConsoleReporter {
 public:
  // Colour only for a person at a terminal, not for a file of figures.
  Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Other aggregates, such as the mean, share the run name and would overwrite the figure.
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      auto& kept = kept_[run.run_name.str()];
      // A median, once seen, wins over the single repetitions.
      if (!median && kept.median) continue;
      // Without a median each repetition replaces the one before, so the last stays.
      kept.median = median;
      kept.cpu_time = run.GetAdjustedCPUTime();
      kept.counters.clear();
      for (const auto& [name, counter] : run.counters) kept.counters[name] = counter.value;
    }
  }

  // The benchmark of that name, else the first whose name starts with it.
  std::optional<double> value(const std::string& prefix, const std::string& counter) const {
    if (auto exact = kept_.find(prefix); exact != kept_.end()) return pick(exact->second, counter);
    // Full names carry settings, as in BM_CospollFast/iterations:1. The map is sorted and '/'
    // comes before 'T', so that entry is met before BM_CospollFastTraced.
    for (const auto& [name, kept] : kept_) {
      if (name.rfind(prefix, 0) == 0) return pick(kept, counter);
    }
    return std::nullopt;
  }

 private:
  struct Kept {
    bool median = false;
    double cpu_time = 0;
    std::map<std::string, double> counters;
  };
  static std::optional<double> pick(const Kept& kept, const std::string& counter) {
    if (counter.empty()) return kept.cpu_time;
    auto found = kept.counters.find(counter);
    if (found == kept.counters.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, Kept> kept_;
};

}  // namespace

int run_with_anchors(int argc, char** argv, const std::vector<AnchorRatio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\n");
  for (const auto& ratio : ratios) {
    const auto figure = collector.value(ratio.figure, ratio.counter);
    const auto anchor = collector.value(ratio.anchor, ratio.counter);
    // A pair is left out when a filter dropped either benchmark or the counter is missing.
    if (!figure || !anchor) continue;
    const char* what = ratio.counter.empty() ? "CPU time" : ratio.counter.c_str();
    std::printf("ratio %s / %s (%s): %.3f  (%.4g against %.4g)\n", ratio.figure.c_str(),
                ratio.anchor.c_str(), what, *anchor != 0 ? *figure / *anchor : 0.0, *figure,
                *anchor);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace perf
