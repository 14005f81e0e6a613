// SPDX-License-Identifier: GPL-2.0-or-later
// SQLite, opened when a run is first recorded into (or a question asked of) a database file or
// the station's queue, not at every program's start.
#pragma once

#include <sqlite3.h>

namespace results {

// The SQLite calls results/ makes, each looked up once.
struct SqliteClient {
  decltype(&::sqlite3_bind_null) bind_null;
  decltype(&::sqlite3_bind_parameter_index) bind_parameter_index;
  decltype(&::sqlite3_bind_text) bind_text;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_clear_bindings) clear_bindings;
  decltype(&::sqlite3_close) close;
  decltype(&::sqlite3_column_bytes) column_bytes;
  decltype(&::sqlite3_column_count) column_count;
  decltype(&::sqlite3_column_text) column_text;
  decltype(&::sqlite3_column_type) column_type;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_exec) exec;
  decltype(&::sqlite3_extended_result_codes) extended_result_codes;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_get_autocommit) get_autocommit;
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_prepare_v3) prepare_v3;
  decltype(&::sqlite3_reset) reset;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_system_errno) system_errno;
  decltype(&::sqlite3_table_column_metadata) table_column_metadata;
};

// The library, loaded on the first call. Throws DatabaseError (Fault::no_client), with a line
// that names the package to install, when it is not there or lacks a call.
const SqliteClient& sqlite();

}  // namespace results
