// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/bench_run.h"

#include <utility>

#include "sim/bench_file.h"

namespace testing_support {

// Loads a bench file by name from BENCH_DIR and runs a program on it within the constructor, so a
// finished BenchRun already holds its status.
sim::BenchConfig shipped_bench(const std::string& file) {
  return sim::load_bench_file(std::string(BENCH_DIR) + "/" + file);
}

BenchRun::BenchRun(const std::string& bench_file, station::ScriptKeySource keys, void (*main)())
    : run(shipped_bench(bench_file), std::move(keys)) {
  status = run.run(main);
}

}  // namespace testing_support
