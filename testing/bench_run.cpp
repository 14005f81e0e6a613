// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/bench_run.h"

#include <stdexcept>
#include <utility>

#include "sim/bench_file.h"

namespace testing_support {

sim::BenchConfig shipped_bench(const std::string& file) {
  auto config = sim::load_bench_file(std::string(BENCH_DIR) + "/" + file);
  // A shipped bench the reader refuses is a fault of the tree, for the test to name.
  if (!config) throw std::runtime_error(config.why());
  return std::move(*config);
}

BenchRun::BenchRun(const std::string& bench_file, station::ScriptKeySource keys, void (*main)())
    : run(shipped_bench(bench_file), std::move(keys)) {
  status = run.run(main);
}

}  // namespace testing_support
