// SPDX-License-Identifier: GPL-2.0-or-later
// A results database on a PostgreSQL server, through libpq.
#pragma once

#include <memory>
#include <string>

#include "results/database.h"

namespace results {

// Connects with libpq's conventions (the password from ~/.pgpass or PGPASSWORD); a server that
// does not answer within a few seconds is unreachable. Throws DatabaseError.
std::unique_ptr<Database> open_postgres(const std::string& uri);

}  // namespace results
