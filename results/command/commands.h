// SPDX-License-Identifier: GPL-2.0-or-later
// benchstation-results' commands: each reads or writes the database and returns its output; a
// fault of the database is a CommandError with the line to show.
#pragma once

#include <stdexcept>
#include <string>

#include "results/command/command_line.h"

namespace results_command {

// One line a fault (more for sync, one per destination), what the command had to say before it,
// and the exit status: 1, or 2 for settings that cannot be read or a destination mistyped.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& lines, std::string output = "", int status = 1)
      : std::runtime_error(lines), output_(std::move(output)), status_(status) {}
  const std::string& output() const { return output_; }
  int status() const { return status_; }

 private:
  std::string output_;
  int status_;
};

// The text for standard output; throws CommandError.
std::string run_command(const Arguments& arguments);

}  // namespace results_command
