// SPDX-License-Identifier: GPL-2.0-or-later
#include "perf/results_line.h"

#include <cstdio>
#include <random>

#include "results/run_writer.h"
#include "results/schema.h"
#include "results/tests/sample_runs.h"

namespace perf {

// Each draw moves the one seeded generator on, so an added or reordered draw changes the runs
// after it. With zero runs only the schema is ensured, and the division by runs below is never
// reached.
void fill_line(results::Database& database, std::size_t runs) {
  results::ensure_schema(database);
  std::mt19937 random(20261224);
  std::size_t serial = 0;
  std::size_t done = 0;
  while (done < runs) {
    results::Transaction transaction(database);
    // The last batch may be short: 2500 runs commit as 1000, 1000 and 500.
    for (std::size_t i = 0; i < 1000 && done < runs; ++i, ++done) {
      results_testing::SampleRun run;
      const unsigned pick = random() % 10;
      run.program = pick < 5 ? "relaytest16" : pick < 8 ? "relaytest8" : "cospoll";
      const int channels = run.program == "relaytest8" ? 8 : 16;
      // One board in ten is tested again, under the serial of the run before.
      if (random() % 10 != 0 || serial == 0) ++serial;
      run.dut = "SN-" + std::to_string(serial);
      run.station = "station-" + std::to_string(random() % 20);
      // Stays below 129600, so months run 9 to 11 and days 1 to 30: run 5000 of 10000 gives minute
      // 64800, 2026-10-16T00:00.
      const std::size_t minute = done * 90 * 24 * 60 / runs;  // ninety days
      char started[64];
      std::snprintf(started, sizeof started, "2026-%02zu-%02zuT%02zu:%02zu:00.000Z",
                    9 + minute / (30 * 24 * 60), 1 + minute / (24 * 60) % 30, minute / 60 % 24,
                    minute % 60);
      run.started = started;
      if (run.program == "cospoll") {
        if (random() % 12 == 0) run.check_failures[random() % 4] = 1 + random() % 50;
      } else {
        // Values 5 to 39 leave the run without a fault, so one relay run in eight has one.
        const unsigned fault = random() % 40;
        const int channel = static_cast<int>(random() % static_cast<unsigned>(channels));
        if (fault == 0) run.loopback_bits = {channel};
        if (fault == 1) run.high_channels = {channel};
        if (fault == 2) run.low_channels = {channel};
        if (fault == 3) run.missed_interrupts = {channel};
        if (fault == 4) run.ended = "signal SIGINT";
      }
      char id[64];
      // Exactly 36 characters, by which results_queries tells written runs from their longer-named
      // copies. A second call repeats the ids from zero.
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", done);
      results::add_run(database, id, results_testing::report_of(run));
    }
    transaction.commit();
  }
}

std::string fast_run_report(const std::string& dut) {
  results_testing::SampleRun run;
  run.dut = dut;
  return results_testing::report_of(run);
}

}  // namespace perf
