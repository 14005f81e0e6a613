// SPDX-License-Identifier: GPL-2.0-or-later
// A SQLite results database of a line's made-up runs, for benchmarks of whole commands
// (perf/results_export.sh). Run: build/bin/results_line_file FILE [RUNS]   (100,000 by default)
#include <cstdio>
#include <cstdlib>

#include "perf/results_line.h"
#include "results/sqlite_database.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: results_line_file FILE [RUNS]\n");
    return 2;
  }
  const std::size_t runs = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100'000;
  auto database = results::open_sqlite(argv[1], true);
  perf::fill_line(*database, runs);
  database->execute("ANALYZE");
  return 0;
}
