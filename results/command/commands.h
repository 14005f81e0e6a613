// SPDX-License-Identifier: GPL-2.0-or-later
// benchstation-results' commands: each reads or writes the database and answers with its output,
// or the lines that say why it could not.
#pragma once

#include <string>

#include "results/command/command_line.h"
#include "station/result.h"

namespace results_command {

// What a command gives: its text for standard output, and whether it failed: the Failure's
// lines for standard error (one a fault, more for sync: one for each destination), `usage` for
// settings that cannot be read or a destination mistyped (exit status 2, else 1). A sync that
// failed for one destination has still sent to the others, and its text says so.
struct Answer {
  std::string output;
  station::Result<station::Done> outcome = station::Done{};
};

Answer run_command(const Arguments& arguments);

}  // namespace results_command
