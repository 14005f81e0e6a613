// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/postgres_database.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace results {
namespace {

std::string first_line(const char* message) {
  std::string line = message ? message : "";
  if (const auto end = line.find('\n'); end != std::string::npos) line.erase(end);
  return line;
}

// How a failed login or statement reads to a test engineer.
Fault login_fault(PGconn* connection) {
  if (PQconnectionNeedsPassword(connection)) return Fault::refused;
  const std::string message = PQerrorMessage(connection);
  // libpq checks the options before it tries a host.
  if (message.rfind("invalid ", 0) == 0) return Fault::bad_options;
  if (message.rfind("could not translate host name", 0) == 0) return Fault::no_host;
  if (message.find("FATAL:  database \"") != std::string::npos &&
      message.find("\" does not exist") != std::string::npos)
    return Fault::no_database;
  if (message.find("authentication failed") != std::string::npos ||
      message.find("does not exist") != std::string::npos ||
      message.find("no password supplied") != std::string::npos ||
      message.find("no pg_hba.conf entry") != std::string::npos ||
      message.find("permission denied") != std::string::npos)
    return Fault::refused;
  return Fault::unreachable;
}

Fault statement_fault(PGconn* connection, const PGresult* result) {
  if (PQstatus(connection) != CONNECTION_OK) return Fault::lost;
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) return Fault::lost;
  if (code == "53100") return Fault::full;
  if (code == "55P03" || code == "40P01") return Fault::locked;
  if (code == "25006" || code == "42501") return Fault::read_only;
  return Fault::other;
}

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(PGconn* connection) : connection_(connection) {}
  ~PostgresDatabase() override { PQfinish(connection_); }

  Backend backend() const override { return Backend::postgresql; }

  std::vector<Row> query(const std::string& sql, const std::vector<Value>& values) override {
    std::vector<const char*> pointers;
    pointers.reserve(values.size());
    for (const auto& value : values) {
      // The server's text holds no NUL; a value with one would be cut short, not stored.
      if (value && std::memchr(value->data(), '\0', value->size()))
        throw DatabaseError(Fault::other,
                            "a value holds a NUL character, which PostgreSQL's"
                            " text cannot store");
      pointers.push_back(value ? value->c_str() : nullptr);
    }
    PGresult* result = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                    nullptr, pointers.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string why =
          first_line(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_));
      const Fault fault = statement_fault(connection_, result);
      PQclear(result);
      throw DatabaseError(fault, why);
    }
    std::vector<Row> rows;
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      Row row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (!PQgetisnull(result, r, c))
          row[static_cast<std::size_t>(c)] = std::string(
              PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
      }
      rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
  }

  void begin() override { execute("BEGIN"); }
  void commit() override { execute("COMMIT"); }
  void rollback() noexcept override {
    if (PQtransactionStatus(connection_) != PQTRANS_IDLE && PQstatus(connection_) == CONNECTION_OK)
      PQclear(PQexec(connection_, "ROLLBACK"));
  }

 private:
  PGconn* connection_;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& uri) {
  // The URI's own connect_timeout, when it has one, comes later and wins. A write waits at most
  // a few seconds for a lock another session holds (a transaction left open), as a busy SQLite
  // file is waited for, and then fails, so the run's end is not held up for as long as that
  // session lasts; PGOPTIONS, or options in the URI, take its place.
  std::vector<const char*> keywords = {"connect_timeout", "application_name"};
  std::vector<const char*> values = {"5", "benchstation"};
  if (!std::getenv("PGOPTIONS")) {
    keywords.push_back("options");
    values.push_back("-c lock_timeout=5s");
  }
  keywords.insert(keywords.end(), {"dbname", nullptr});
  values.insert(values.end(), {uri.c_str(), nullptr});
  PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (!connection) throw DatabaseError(Fault::other, "out of memory");
  if (PQstatus(connection) != CONNECTION_OK) {
    const Fault fault = login_fault(connection);
    const std::string why = first_line(PQerrorMessage(connection));
    PQfinish(connection);
    throw DatabaseError(fault, why);
  }
  std::unique_ptr<Database> database = std::make_unique<PostgresDatabase>(connection);
  // Notices (a table already there) are not the operator's business.
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  return database;
}

}  // namespace results
