// SPDX-License-Identifier: GPL-2.0-or-later
// A whole program run on one of the shipped bench files, done when it is made: what the fault-bench
// tests of the programs look at.
#pragma once

#include <cstddef>
#include <string>

#include "sim/bench.h"
#include "station/keyboard.h"
#include "testing/program_run.h"

namespace testing_support {

// The shipped bench `file` (a name in sim/benches), as the bench-file reader gives it.
sim::BenchConfig shipped_bench(const std::string& file);

struct BenchRun {
  BenchRun(const std::string& bench_file, station::ScriptKeySource keys, void (*main)());

  // The screen at key wait `wait` (0 is the first), as the test's own names count them.
  const ScreenShot& at(int wait) const {
    return run.key_waits().at(static_cast<std::size_t>(wait));
  }

  ProgramRun run;
  int status = -1;
};

}  // namespace testing_support
