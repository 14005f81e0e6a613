// SPDX-License-Identifier: GPL-2.0-or-later
// Where a run's files come from: the program and its version, the bench, the unit under test and
// the start time. The trace, the waveform and the report each name it.
#pragma once

#include <optional>
#include <string>

namespace record {

struct Provenance {
  std::string program;
  std::string version;
  std::optional<std::string>
      bench;  // the bench file's full path, the built-in bench; none: real board
  std::optional<std::string> dut;
  std::string started;  // ISO 8601 UTC, to the millisecond
  // How the real board's ports were reached ("/dev/tervo-ports", the driver's device, "ioperm" or
  // "/dev/port"); none on a simulated bench.
  std::optional<std::string> ports;
  // The run's id from its start: its recording names it, the results database keeps it.
  std::string run_id;
  // A replay: the id of the run its recording holds (empty when the recording names none).
  std::optional<std::string> replay_of;

  // One line, its controls and stray bytes written as escapes as in every message (a path or
  // --dut can hold anything that moves the cursor or reorders the line).
  std::string line() const;
};

// `bench_file` as given on the command line; `simulated` false on the real board, whose `ports`
// say how they were reached.
Provenance make_provenance(const std::string& program, bool simulated,
                           const std::optional<std::string>& bench_file,
                           const std::optional<std::string>& dut,
                           const std::optional<std::string>& ports = std::nullopt);

}  // namespace record
