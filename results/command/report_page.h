// SPDX-License-Identifier: GPL-2.0-or-later
// benchstation-results report: the line's page of the runs in the filter, written to --html=FILE
// as a run writes its files (a temporary that takes the name once complete, no link followed).
#pragma once

#include <string>

#include "results/command/command_line.h"
#include "results/database.h"
#include "station/result.h"

namespace results_command {

// Writes the page: the text for standard output, or the line that says why the file cannot be
// written. Throws DatabaseError when the database cannot be read.
station::Result<std::string> write_report_page(const Arguments& arguments,
                                               results::Database& database,
                                               const std::string& database_shown);

}  // namespace results_command
