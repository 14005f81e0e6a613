// SPDX-License-Identifier: GPL-2.0-or-later
// The options that build the station, read the GNU way by command_line/'s parser: long options
// with unambiguous abbreviations, --opt=VALUE or --opt VALUE, `--` ends the options, and a mistake
// is named in one line followed by a pointer to --help.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/keep_request.h"
#include "station/result.h"

namespace runner {

struct Options {
  bool sim = false;
  std::optional<std::string> bench_file;  // --sim=BENCH: a file, or a shipped bench's name
  bool fast = false;
  std::optional<std::string> trace_file;
  std::optional<std::string> replay_file;  // a recorded run (a --trace file) played back
  std::optional<std::string> uio_device;   // the real board's interrupt
  bool list_benches = false;
  record::KeepRequest keep;  // what the run keeps for the test line
  std::optional<std::string> dut;
  std::optional<std::string> results;  // --results: the database the run is written to
  bool help = false;
  bool version = false;
};

// What the command line needs to know of the program it belongs to.
struct CommandLineProgram {
  std::string name;
  std::string description;            // one line, the first of --help
  bool takes_board_interrupt = true;  // offers --uio
  bool polls = false;                 // has a poll loop that --passes and --seconds can end
};

// The options the line gives, or what is wrong with it (without the program's name; a usage
// mistake).
station::Result<Options> parse_command_line(const CommandLineProgram& program,
                                            const std::vector<std::string>& arguments);

// The text for standard error after a bad command line: the error, then where to read more.
std::string usage_error_text(const CommandLineProgram& program, const std::string& error);
// executable: the running program's path, for where its manual is (station/manual_page.h).
std::string help_text(const CommandLineProgram& program, const std::string& executable = "");
std::string version_text(const CommandLineProgram& program);

}  // namespace runner
