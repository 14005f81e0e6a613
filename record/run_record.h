// SPDX-License-Identifier: GPL-2.0-or-later
// What a run leaves for the test line: who, where, what, and each test's results with their bench
// times. Filled by the run recorder, written as JSON by the report writer; each test's result is
// its kind's (kinds/).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinds/test.h"

namespace record {

// A test of the run: its kind's result with its times (kinds/test.h).
using TestRecord = kinds::Test;

struct RunRecord {
  std::string program;
  std::string version;
  std::optional<std::string> bench;  // nullopt on the real board
  std::optional<std::string> ports;  // on the real board, how its ports were reached
  std::string clock;                 // "fast", "live" or "wall"
  std::optional<std::string> dut;
  // A replay: the id of the run it replayed (empty when its recording names none).
  std::optional<std::string> replay_of;
  std::string station;
  std::string operator_name;
  std::optional<std::string> trace_file;
  std::optional<std::string> vcd_file;
  std::string started;  // ISO 8601 UTC
  std::string finished;
  std::uint64_t bench_ns = 0;
  std::string ended = "completed";
  // Lines the run also put on standard error: errors make the outcome ERROR, warnings do not.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  int exit_status = 0;
  std::vector<TestRecord> tests;

  enum class Outcome { pass, fail, aborted, error };
  Outcome outcome() const;
  bool passed() const { return outcome() == Outcome::pass; }
};

const char* outcome_name(RunRecord::Outcome outcome);

}  // namespace record
