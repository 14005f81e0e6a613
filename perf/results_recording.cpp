// SPDX-License-Identifier: GPL-2.0-or-later
// What recording a run into a SQLite results database adds to the end of a fast run: the whole
// of it (open the file, check the schema, write the run, look at the queue) as the program does
// it, against the anchor of a bare insert of the same rows on a connection already open. Prints
// the median, the 99th percentile and the largest of each.
// Run: build/bin/results_recording [RUNS]   (2000 runs by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "perf/results_line.h"
#include "results/recording.h"
#include "results/run_id.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/sqlite_database.h"
#include "testing/scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Step>
std::vector<double> timed_ms(std::size_t runs, Step step) {
  std::vector<double> times;
  times.reserve(runs);
  for (std::size_t i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    step();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

double percentile(const std::vector<double>& sorted, double share) {
  const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

void print(const char* what, const std::vector<double>& sorted) {
  std::printf("%-44s median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what,
              percentile(sorted, 0.5), percentile(sorted, 0.99), sorted.back());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t runs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2000;
  testing_support::ScratchFolder scratch;
  const std::string report = perf::fast_run_report();
  const results::Recording recording{
      {results::Database::Backend::sqlite, (scratch.path() / "recorded.sqlite").string()},
      (scratch.path() / "queue.sqlite").string()};
  if (const std::string line = results::record_run(recording, report); !line.empty()) {
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  const auto recorded = timed_ms(runs, [&] {
    if (const std::string line = results::record_run(recording, report); !line.empty()) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::exit(1);
    }
  });

  auto bare = results::open_sqlite((scratch.path() / "bare.sqlite").string(), true);
  results::ensure_schema(*bare, "bare");
  const auto inserted =
      timed_ms(runs, [&] { results::write_run(*bare, results::new_run_id(), report); });

  std::printf("%zu runs of relaytest16 --fast (%zu bytes of report), SQLite in %s\n", runs,
              report.size(), scratch.path().c_str());
  print("recorded as a program run records it", recorded);
  print("anchor: bare insert of the same rows", inserted);
  std::printf("added by recording beyond the bare insert at p99: %.3f ms\n",
              percentile(recorded, 0.99) - percentile(inserted, 0.99));
  return 0;
}
