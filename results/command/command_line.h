// SPDX-License-Identifier: GPL-2.0-or-later
// benchstation-results' command line: a command and its options, read the GNU way by
// command_line/'s parser (abbreviations, --opt=VALUE or --opt VALUE, options before or after the
// command, `--`).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "results/queries.h"
#include "station/result.h"

namespace results_command {

enum class Command { list, show, yield, channels, report, export_runs, sync, migrate };

struct Arguments {
  std::optional<Command> command;
  std::optional<std::string> results;  // --results: the database, else the station's settings
  bool json = false;
  results::RunFilter filter;
  std::size_t limit = 50;  // list
  results::YieldGroup by = results::YieldGroup::program;
  bool csv = false;                      // export: CSV instead of JSON lines
  std::string run_id;                    // show
  std::optional<std::string> html_file;  // report: the page
  bool help = false;
  bool version = false;
};

// The arguments the words give, or the one line that says what is wrong with them (a usage
// mistake).
station::Result<Arguments> parse_arguments(const std::vector<std::string>& words);

// executable: the running program's path, for where its manual is (station/manual_page.h).
std::string help_text(const std::string& executable = "");
std::string version_text();
std::string usage_error_text(const std::string& error);

}  // namespace results_command
