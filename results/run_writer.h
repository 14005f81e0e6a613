// SPDX-License-Identifier: GPL-2.0-or-later
// One run into a results database: its JSON report taken apart into the tables, in one
// transaction. A run id already there is left as it is, so a retried write adds nothing.
#pragma once

#include <string>

#include "results/database.h"

namespace results {

// The version of the report's layout, its "format" key. A report without the key is of the
// layout before the key was written, which is this one.
constexpr int kReportFormat = 1;

// Throws DatabaseError, or std::invalid_argument when `report` is not a run's report or is of a
// format this version does not know. Returns false when the run was there already.
bool write_run(Database& database, const std::string& run_id, const std::string& report);

// The same inside a transaction the caller holds (a bulk import commits many runs at once).
bool add_run(Database& database, const std::string& run_id, const std::string& report);

}  // namespace results
