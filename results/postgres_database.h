// SPDX-License-Identifier: GPL-2.0-or-later
// A results database on a PostgreSQL server, through libpq.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "results/database.h"

namespace results {

// Connects with libpq's conventions (the password from ~/.pgpass or PGPASSWORD); a server that
// does not answer within a few seconds is unreachable. With `answer_within`, a statement the
// server has not answered by then fails as a lost connection (Fault::lost). Throws DatabaseError.
std::unique_ptr<Database> open_postgres(
    const std::string& uri, std::optional<std::chrono::milliseconds> answer_within = std::nullopt);

}  // namespace results
