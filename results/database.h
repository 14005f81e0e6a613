// SPDX-License-Identifier: GPL-2.0-or-later
// One connection to a results database, SQLite or PostgreSQL, as the rest of results/ sees it:
// statements written once for both, with $1, $2 ... for their values, which are always bound,
// never written into the text. A failure throws DatabaseError with what kind of fault it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace results {

// A bound value or a column read back: text, or SQL NULL.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

Value value(std::int64_t number);
Value value(std::uint64_t number);
Value value(int number);
Value value(double number);
Value value(bool flag);
Value value(const std::string& text);
Value value(const char* text);

enum class Fault {
  locked,       // another writer holds the database
  read_only,    // the file or its folder cannot be written
  unreadable,   // the file cannot be read (a question, not a write)
  no_folder,    // the file's folder is not there
  is_folder,    // the path names a folder, not a file
  full,         // no space left
  corrupt,      // not a results database, or damaged
  unreachable,  // no server answered
  not_sent,     // this machine refused the connection itself: no server was asked
  bad_options,  // libpq refused the URI's options
  no_host,      // the server's host name has no address
  refused,      // the server refused the login (password, role)
  no_database,  // the server has no database of that name
  lost,         // the connection went while a statement ran
  schema,       // the schema is of another version
  no_client,    // PostgreSQL's client library is not installed
  other,
};

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(Fault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
  Fault fault() const { return fault_; }

 private:
  Fault fault_;
};

class Database {
 public:
  enum class Backend { sqlite, postgresql };
  virtual ~Database() = default;
  virtual Backend backend() const = 0;
  virtual std::vector<Row> query(const std::string& sql, const std::vector<Value>& values = {}) = 0;
  // Whether the database has a table of this name (in the connection's schema).
  virtual bool has_table(const std::string& name) = 0;
  void execute(const std::string& sql, const std::vector<Value>& values = {}) {
    query(sql, values);
  }
  // A write transaction: SQLite takes its write lock at once, so a busy database is found here.
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
};

// Undoes an open transaction unless it was committed.
class Transaction {
 public:
  explicit Transaction(Database& database) : database_(database) { database_.begin(); }
  ~Transaction() {
    if (!done_) database_.rollback();
  }
  void commit() {
    database_.commit();
    done_ = true;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Database& database_;
  bool done_ = false;
};

// A column read as a whole number (0 for NULL).
std::int64_t as_integer(const Value& column);

}  // namespace results
