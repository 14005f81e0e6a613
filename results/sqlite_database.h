// SPDX-License-Identifier: GPL-2.0-or-later
// A results database in one SQLite file, each write on the disk when it returns.
#pragma once

#include <memory>
#include <string>

#include "results/database.h"

namespace results {

// Throws DatabaseError: the file cannot be opened, or (without `create`) is not there.
std::unique_ptr<Database> open_sqlite(const std::string& path, bool create);

}  // namespace results
