// SPDX-License-Identifier: GPL-2.0-or-later
// Reports of runs made to order, as the runner writes them, for the results tests and benchmarks:
// a whole relaytest16, relaytest8 or cospoll run with the faults asked for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace results_testing {

struct SampleRun {
  std::string program = "relaytest16";
  std::optional<std::string> dut;
  std::optional<std::string> bench = std::string("built-in healthy bench");
  std::string station = "station-1";
  std::string operator_name = "operator";
  std::string started = "2026-12-24T08:00:00.000Z";
  std::vector<int> loopback_bits;                 // bits that read back wrong in every row
  std::vector<int> high_channels;                 // response-time channels marked HIGH
  std::vector<int> low_channels;                  // ... and LOW
  std::vector<int> missed_interrupts;             // interrupt steps that failed
  std::array<std::uint64_t, 4> check_failures{};  // cospoll
  std::optional<std::string> ended;  // "completed" unless given (a signal, keyboard-closed)
  std::vector<std::string> errors;
};

std::string report_of(const SampleRun& run);

}  // namespace results_testing
