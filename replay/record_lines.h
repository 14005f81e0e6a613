// SPDX-License-Identifier: GPL-2.0-or-later
// The lines a recording holds besides the accesses (docs/replay.md): what the writer writes and
// the reader reads, named once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace replay {

// What the run was: its program and version, and the options that shaped it, in the order given.
struct RecordingHeader {
  int format = 0;  // 0: no format line (a trace of the first format, which holds accesses only)
  std::string program;
  std::string version;
  std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for none)

  bool has(const std::string& name) const {
    for (const auto& [each, value] : options)
      if (each == name) return true;
    return false;
  }
  std::optional<std::string> option(const std::string& name) const {
    for (const auto& [each, value] : options)
      if (each == name) return value;
    return std::nullopt;
  }
};

// Names of the options a replay takes from its recording.
inline constexpr char kOptionStatus[] = "status";
inline constexpr char kOptionPollBound[] = "poll-bound";  // --passes or --seconds ended loops
inline constexpr char kOptionTextToStdout[] = "stdout";   // printf text went to standard output
inline constexpr char kOptionRunId[] = "run-id";          // the run's id in the results database

// A record between the accesses, at the platform call `call` (Station::calls()).
struct Record {
  enum class Kind { key, keys_closed, interrupt, bound, screen, end };
  Kind kind = Kind::key;
  std::uint64_t time_ns = 0;  // information only
  std::uint64_t call = 0;
  std::uint8_t code = 0;  // key: its code; interrupt: the vector
  std::string digest;     // screen, end: the screen's digest
  int status = 0;         // end
  std::string message;    // end: its one line, escaped
  int line = 0;           // where it stands in the file
};

// The record as the file has it, without its line end (also how a divergence names it).
std::string record_text(const Record& record);

}  // namespace replay
