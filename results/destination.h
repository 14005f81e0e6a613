// SPDX-License-Identifier: GPL-2.0-or-later
// Where runs go (--results=DEST, or the station's configuration): a file path is a SQLite
// database, a postgresql:// (or postgres://) URI is a PostgreSQL server, as libpq reads it; libpq's
// key=value form is refused rather than taken for a file's name. A password never stands in DEST:
// it comes from ~/.pgpass or the environment.
#pragma once

#include <memory>
#include <string>

#include "results/database.h"
#include "station/result.h"

namespace results {

struct Destination {
  Database::Backend backend = Database::Backend::sqlite;
  std::string target;  // the file path, or libpq's connection string

  // For messages: the path, or the server and database (DEST holds no password).
  std::string shown() const;
  bool operator==(const Destination&) const = default;
};

// The destination `text` names, or the one line that says why it names none.
station::Result<Destination> parse_destination(const std::string& text);

// How long a server's answer is waited for: a run's write (and sync) gives up after a bound, so
// a server that stops answering (frozen, or cut off by the network) cannot hold a run's end; the
// command's questions and migrate wait as long as they take.
enum class Patience { bounded, unbounded };

// Connects; a SQLite file is made (with its folder's permissions) when `create` is set. Throws
// DatabaseError.
std::unique_ptr<Database> open_database(const Destination& destination, bool create,
                                        Patience patience = Patience::unbounded);

}  // namespace results
