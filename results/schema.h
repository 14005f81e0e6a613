// SPDX-License-Identifier: GPL-2.0-or-later
// The tables of a results database, the same on SQLite and PostgreSQL, and their version. A
// program run makes them in an empty database; only the command upgrades an older one.
#pragma once

#include "results/database.h"

namespace results {

// The version this build writes and reads.
constexpr int kSchemaVersion = 7;

// The version the database holds, 0 when it has no tables yet.
int schema_version(Database& database);

// For a program run: makes the tables in an empty database; throws DatabaseError (Fault::schema)
// when it holds another version, naming what to do.
void ensure_schema(Database& database);

// For the command: brings an older schema up to this build's, in place, in one transaction.
// Returns the version it found; throws when the database is newer than this build.
int migrate_schema(Database& database);

// An empty database made at an older `version`, as an older build made it (for the upgrade's
// tests).
void create_schema_at(Database& database, int version);

// For reading: throws DatabaseError (Fault::schema) unless the database is this build's version.
void require_schema(Database& database);

}  // namespace results
