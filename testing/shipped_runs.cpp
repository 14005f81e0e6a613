// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/shipped_runs.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "cospoll/cospoll.h"
#include "relaytest16/relaytest16.h"
#include "relaytest8/relaytest8.h"
#include "testing/whole_run_keys.h"

namespace testing_support {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

// Each script takes its program through every test it has, on a healthy bench and a faulty one
// alike; the relay programs' with one whole pass of the interrupt test.
station::ScriptKeySource relaytest16_whole_run() {
  return relaytest16_keys();
}

station::ScriptKeySource relaytest8_whole_run() {
  return relaytest8_keys();
}

station::ScriptKeySource cospoll_whole_run() {
  station::ScriptKeySource keys;
  keys.press_at(500 * kMs, 'q');  // cospoll polls until a key
  return keys;
}

const ShippedProgram kPrograms[] = {
    {"relaytest16", &relaytest16::main, "tervo16-", &relaytest16_whole_run},
    {"relaytest16", &relaytest16::main, "tervo8-", &relaytest16_whole_run},
    {"relaytest8", &relaytest8::main, "tervo8-", &relaytest8_whole_run},
    {"cospoll", &cospoll::main, "quarn16-", &cospoll_whole_run},
    // An empty slot: what each program shows when no board answers.
    {"relaytest16", &relaytest16::main, "no-board", &relaytest16_whole_run},
    {"relaytest8", &relaytest8::main, "no-board", &relaytest8_whole_run},
    {"cospoll", &cospoll::main, "no-board", &cospoll_whole_run},
};

}  // namespace

std::vector<std::string> shipped_bench_names() {
  std::vector<std::string> benches;
  for (const auto& entry : std::filesystem::directory_iterator(BENCH_DIR))
    if (entry.path().extension() == ".toml") benches.push_back(entry.path().stem().string());
  std::sort(benches.begin(), benches.end());
  return benches;
}

std::vector<ShippedRun> every_shipped_run() {
  const std::vector<std::string> benches = shipped_bench_names();
  std::vector<ShippedRun> runs;
  for (const auto& program : kPrograms)
    for (const auto& bench : benches)
      if (bench.rfind(program.bench_prefix, 0) == 0) runs.push_back({&program, bench});
  return runs;
}

}  // namespace testing_support
