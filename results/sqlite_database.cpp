// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/sqlite_database.h"

#include "results/sqlite_client.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace results {
namespace {

// Long enough for another station's run to be written; short enough that a run held up by a
// stuck writer still ends promptly (its record then waits in the queue).
constexpr int kBusyTimeoutMs = 2000;

// Expects a raw SQLite result code, primary or extended. The mask keeps the low byte, which holds
// the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF = 5, SQLITE_BUSY, so it counts as
// locked. I/O errors come out as Fault::other here; fail() picks the full disk out of them.
Fault fault_of(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Fault::locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
      return Fault::read_only;
    case SQLITE_FULL:
      return Fault::full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Fault::corrupt;
    default:
      return Fault::other;
  }
}

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(sqlite3* handle, std::string path)
      : sq(sqlite()), db_(handle), path_(std::move(path)) {}
  ~SqliteDatabase() override {
    for (auto& [sql, statement] : statements_) sq.finalize(statement);
    sq.close(db_);
  }

  Backend backend() const override { return Backend::sqlite; }

  // Looked up in the schema the connection has read, where a query of sqlite_master would be a
  // statement of its own to prepare on every fresh connection.
  bool has_table(const std::string& name) override {
    const int code = sq.table_column_metadata(db_, "main", name.c_str(), nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return true;
    if (code == SQLITE_ERROR && std::strncmp(sq.errmsg(db_), "no such table", 13) == 0)
      return false;
    fail(code);
  }

  std::vector<Row> query(const std::string& sql, const std::vector<Value>& values) override {
    sqlite3_stmt* statement = prepared(sql);
    sq.reset(statement);
    sq.clear_bindings(statement);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sq.bind_parameter_index(statement, name.c_str());
      if (index == 0) continue;
      const int code = values[i]
                           ? sq.bind_text(statement, index, values[i]->data(),
                                          static_cast<int>(values[i]->size()), SQLITE_TRANSIENT)
                           : sq.bind_null(statement, index);
      if (code != SQLITE_OK) fail(code);
    }
    std::vector<Row> rows;
    const int columns = sq.column_count(statement);
    for (;;) {
      const int code = sq.step(statement);
      if (code == SQLITE_DONE) break;
      if (code != SQLITE_ROW) {
        sq.reset(statement);
        fail(code);
      }
      Row row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (sq.column_type(statement, c) == SQLITE_NULL) continue;
        const auto* text = reinterpret_cast<const char*>(sq.column_text(statement, c));
        row[static_cast<std::size_t>(c)] =
            std::string(text, static_cast<std::size_t>(sq.column_bytes(statement, c)));
      }
      rows.push_back(std::move(row));
    }
    sq.reset(statement);
    return rows;
  }

  void begin() override { execute("BEGIN IMMEDIATE"); }
  void commit() override { execute("COMMIT"); }
  void rollback() noexcept override {
    if (!sq.get_autocommit(db_)) sq.exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  sqlite3_stmt* prepared(const std::string& sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    const int code = sq.prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                   SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) fail(code);
    statements_.emplace(sql, statement);
    return statement;
  }

  [[noreturn]] void fail(int code) {
    std::string what = sq.errmsg(db_);
    if (const int system = sq.system_errno(db_); system != 0 && (code & 0xFF) == SQLITE_IOERR)
      what += std::string(" (") + std::strerror(system) + ")";
    Fault fault = fault_of(code);
    if ((code & 0xFF) == SQLITE_IOERR && sq.system_errno(db_) == ENOSPC) fault = Fault::full;
    throw DatabaseError(fault, what);
  }

  const SqliteClient& sq;
  sqlite3* db_;
  std::string path_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, bool create) {
  const SqliteClient& sq = sqlite();
  struct stat info {};
  if (!create && stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT)
      throw DatabaseError(Fault::other,
                          "there is no such file: check the path, or record a run into it with"
                          " --results");
    throw DatabaseError(Fault::other, std::string("cannot open it: ") + std::strerror(errno));
  }
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int code = sq.open_v2(path.c_str(), &handle, flags, nullptr);
  if (code != SQLITE_OK) {
    std::string what = handle ? sq.errmsg(handle) : sq.errstr(code);
    if (handle && sq.system_errno(handle) != 0)
      what += std::string(" (") + std::strerror(sq.system_errno(handle)) + ")";
    sq.close(handle);
    throw DatabaseError(fault_of(code), what);
  }
  std::unique_ptr<Database> database = std::make_unique<SqliteDatabase>(handle, path);
  sq.busy_timeout(handle, kBusyTimeoutMs);
  sq.extended_result_codes(handle, 1);
  // A run is on the disk when its write returns. A rollback journal makes each commit its own
  // syncs; WAL would do as many at every close, as each run's connection is the only one, and
  // the journal is truncated rather than deleted, which spares the folder's own sync.
  database->query("PRAGMA journal_mode=TRUNCATE");
  database->execute("PRAGMA synchronous=FULL");
  database->execute("PRAGMA foreign_keys=ON");
  return database;
}

}  // namespace results
