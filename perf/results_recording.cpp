// SPDX-License-Identifier: GPL-2.0-or-later
// What recording a run into a SQLite results database adds to the end of a fast run: the whole
// of it (open the file, check the schema, write the run, look at the queue) as the program does
// it, against the anchor of a bare insert of the same rows on a connection already open. Both
// files first hold a station's months of runs, and the two are timed in turn, a run of each at a
// time, so that the disk's own ups and downs fall on both alike. Prints the median, the 99th
// percentile and the largest of each.
// Every run is of one DUT, tested again and again, unless `new-duts` is given: then each run is of
// a DUT of its own, as a line's runs mostly are (its first run takes the DUT's first-run mark).
// Run: build/bin/results_recording [RUNS [RUNS_ALREADY_THERE [new-duts]]]   (2000 and 20000 by
// default)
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
void time_ms(std::vector<double>& times, Step step) {
  const auto start = Clock::now();
  step();
  times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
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
  const std::size_t there = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20000;
  const bool new_duts = argc > 3 && std::string(argv[3]) == "new-duts";
  testing_support::ScratchFolder scratch;
  std::string report = perf::fast_run_report();
  std::size_t serial = 0;
  // The report of the next run (of a new DUT when asked).
  const auto next_report = [&]() -> const std::string& {
    if (new_duts) report = perf::fast_run_report("SN-N" + std::to_string(serial++));
    return report;
  };
  const std::string recorded_path = (scratch.path() / "recorded.sqlite").string();
  const results::Recording recording{{results::Database::Backend::sqlite, recorded_path},
                                     (scratch.path() / "queue.sqlite").string()};
  auto bare = results::open_sqlite((scratch.path() / "bare.sqlite").string(), true);
  perf::fill_line(*bare, there);
  perf::fill_line(*results::open_sqlite(recorded_path, true), there);

  const auto record = [&] {
    if (const auto recorded = results::record_run(recording, next_report()); !recorded) {
      std::fprintf(stderr, "%s\n", recorded.why().c_str());
      std::exit(1);
    }
  };
  const auto insert = [&] { results::write_run(*bare, results::new_run_id(), next_report()); };
  record();
  insert();
  std::vector<double> recorded;
  std::vector<double> inserted;
  recorded.reserve(runs);
  inserted.reserve(runs);
  for (std::size_t i = 0; i < runs; ++i) {
    // Which goes first changes every pair: neither always follows the other's writes.
    if (i % 2 == 0) {
      time_ms(recorded, record);
      time_ms(inserted, insert);
    } else {
      time_ms(inserted, insert);
      time_ms(recorded, record);
    }
  }
  std::sort(recorded.begin(), recorded.end());
  std::sort(inserted.begin(), inserted.end());

  std::printf(
      "%zu runs of relaytest16 --fast (%zu bytes of report) into %zu runs already there,"
      " SQLite in %s\n",
      runs, report.size(), there, scratch.path().c_str());
  print("recorded as a program run records it", recorded);
  print("anchor: bare insert of the same rows", inserted);
  std::printf("added by recording beyond the bare insert at p99: %.3f ms\n",
              percentile(recorded, 0.99) - percentile(inserted, 0.99));
  return 0;
}
