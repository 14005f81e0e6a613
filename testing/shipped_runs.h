// SPDX-License-Identifier: GPL-2.0-or-later
// Every program on every shipped bench it runs on, each with the key script that takes it through
// every test it has: the runs the golden record keeps and the checks over all shipped benches make.
#pragma once

#include <string>
#include <vector>

#include "station/keyboard.h"

namespace testing_support {

struct ShippedProgram {
  const char* name;
  void (*main)();
  const char* bench_prefix;  // the shipped benches it runs on: every file whose name starts so
  station::ScriptKeySource (*keys)();
};

struct ShippedRun {
  const ShippedProgram* program;
  std::string bench;  // file name without .toml
};

// Sorted by program entry, then bench name.
std::vector<ShippedRun> every_shipped_run();
// The names of the shipped bench files, without .toml, sorted.
std::vector<std::string> shipped_bench_names();

}  // namespace testing_support
