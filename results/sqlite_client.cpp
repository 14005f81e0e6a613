// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/sqlite_client.h"

#include <string>

#include "results/database.h"
#include "results/shared_library.h"

namespace results {
namespace {

// Fills a table of SQLite function pointers from the shared library at run time and hands it out
// by reference. The first call of sqlite() runs load(), which tries each name without stopping at
// a miss and returns the table with the error text. sqlite() turns that text into an exception, so
// callers never see a table with a gap in it.
constexpr const char* kSoname = "libsqlite3.so.0";
constexpr const char* kPackage = "libsqlite3-0";

struct Loaded {
  SqliteClient client{};
  std::string error;  // empty once every call was found
};

// The pointers stay valid after the local library object is gone, because SharedLibrary never
// closes its handle.
Loaded load() {
  SharedLibrary library(kSoname);
  Loaded loaded;
  SqliteClient& c = loaded.client;
  library.find("sqlite3_bind_null", c.bind_null);
  library.find("sqlite3_bind_parameter_index", c.bind_parameter_index);
  library.find("sqlite3_bind_text", c.bind_text);
  library.find("sqlite3_busy_timeout", c.busy_timeout);
  library.find("sqlite3_clear_bindings", c.clear_bindings);
  library.find("sqlite3_close", c.close);
  library.find("sqlite3_column_bytes", c.column_bytes);
  library.find("sqlite3_column_count", c.column_count);
  library.find("sqlite3_column_text", c.column_text);
  library.find("sqlite3_column_type", c.column_type);
  library.find("sqlite3_errmsg", c.errmsg);
  library.find("sqlite3_errstr", c.errstr);
  library.find("sqlite3_exec", c.exec);
  library.find("sqlite3_extended_result_codes", c.extended_result_codes);
  library.find("sqlite3_finalize", c.finalize);
  library.find("sqlite3_get_autocommit", c.get_autocommit);
  library.find("sqlite3_open_v2", c.open_v2);
  library.find("sqlite3_prepare_v3", c.prepare_v3);
  library.find("sqlite3_table_column_metadata", c.table_column_metadata);
  library.find("sqlite3_reset", c.reset);
  library.find("sqlite3_step", c.step);
  library.find("sqlite3_system_errno", c.system_errno);
  loaded.error = library.error();
  return loaded;
}

}  // namespace

const SqliteClient& sqlite() {
  // load() does not throw, so a failed load is kept as well: each later call throws the same error
  // again without a retry, and a process must be restarted after the package is installed.
  static const Loaded once = load();
  if (!once.error.empty())
    throw DatabaseError(Fault::no_client, std::string("SQLite's library cannot be loaded (") +
                                              once.error + "): install the Debian package " +
                                              kPackage + " (apt-get install " + kPackage + ")");
  return once.client;
}

}  // namespace results
