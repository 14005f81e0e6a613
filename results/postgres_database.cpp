// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/postgres_database.h"

#include "results/libpq_client.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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
  const LibpqClient& pq = libpq();
  if (pq.connectionNeedsPassword(connection)) return Fault::refused;
  const std::string message = pq.errorMessage(connection);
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
  // EPERM from a socket call is this machine's answer (a seccomp filter, a firewall's rule for
  // what goes out), not a server's: none was asked.
  if (message.find("Operation not permitted") != std::string::npos) return Fault::not_sent;
  return Fault::unreachable;
}

Fault statement_fault(PGconn* connection, const PGresult* result) {
  const LibpqClient& pq = libpq();
  if (pq.status(connection) != CONNECTION_OK) return Fault::lost;
  const char* state = result ? pq.resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string code = state ? state : "";
  if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) return Fault::lost;
  if (code == "53100") return Fault::full;
  if (code == "55P03" || code == "40P01") return Fault::locked;
  if (code == "25006" || code == "42501") return Fault::read_only;
  return Fault::other;
}

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(PGconn* connection, std::optional<std::chrono::milliseconds> answer_within)
      : pq(libpq()), connection_(connection), answer_within_(answer_within) {}
  ~PostgresDatabase() override { pq.finish(connection_); }

  Backend backend() const override { return Backend::postgresql; }

  bool has_table(const std::string& name) override {
    return as_integer(query("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname ="
                            " current_schema() AND tablename = $1",
                            {name})
                          .at(0)
                          .at(0)) > 0;
  }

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
    if (given_up_) throw DatabaseError(Fault::lost, given_up_text());
    if (!pq.sendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                            pointers.data(), nullptr, nullptr, 0))
      throw DatabaseError(statement_fault(connection_, nullptr),
                          first_line(pq.errorMessage(connection_)));
    // The statement's result (its error, when it has one); null when the connection failed.
    PGresult* result = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + answer_within_.value_or(kForever);
    for (;;) {
      await_answer(deadline);
      PGresult* next = pq.getResult(connection_);
      if (!next) break;
      if (result && pq.resultStatus(result) == PGRES_FATAL_ERROR) {
        pq.clear(next);
      } else {
        pq.clear(result);
        result = next;
      }
    }
    const ExecStatusType status = pq.resultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string why =
          first_line(result ? pq.resultErrorMessage(result) : pq.errorMessage(connection_));
      const Fault fault = statement_fault(connection_, result);
      pq.clear(result);
      throw DatabaseError(fault, why);
    }
    std::vector<Row> rows;
    const int count = pq.ntuples(result);
    const int columns = pq.nfields(result);
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      Row row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (!pq.getisnull(result, r, c))
          row[static_cast<std::size_t>(c)] = std::string(
              pq.getvalue(result, r, c), static_cast<std::size_t>(pq.getlength(result, r, c)));
      }
      rows.push_back(std::move(row));
    }
    pq.clear(result);
    return rows;
  }

  void begin() override { execute("BEGIN"); }
  void commit() override { execute("COMMIT"); }
  void rollback() noexcept override {
    // A server given up on would not answer this either; closing the connection rolls back.
    if (given_up_) return;
    if (pq.transactionStatus(connection_) != PQTRANS_IDLE &&
        pq.status(connection_) == CONNECTION_OK)
      pq.clear(pq.exec(connection_, "ROLLBACK"));
  }

 private:
  static constexpr std::chrono::milliseconds kForever = std::chrono::hours(24 * 365);

  std::string given_up_text() const {
    return "the server did not answer within " +
           std::to_string(answer_within_.value_or(kForever).count() / 1000) + " s";
  }

  // Until the statement's answer is in, or the connection fails (PQgetResult then says so).
  // Throws once the deadline has passed, and the connection is not used again.
  void await_answer(std::chrono::steady_clock::time_point deadline) {
    while (pq.isBusy(connection_)) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        given_up_ = true;
        throw DatabaseError(Fault::lost, given_up_text());
      }
      pollfd socket{pq.socket(connection_), POLLIN, 0};
      const int ready =
          ::poll(&socket, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0 && !pq.consumeInput(connection_)) return;
    }
  }

  const LibpqClient& pq;
  PGconn* connection_;
  std::optional<std::chrono::milliseconds> answer_within_;
  bool given_up_ = false;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& uri,
                                        std::optional<std::chrono::milliseconds> answer_within) {
  const LibpqClient& pq = libpq();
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
  PGconn* connection = pq.connectdbParams(keywords.data(), values.data(), 1);
  if (!connection) throw DatabaseError(Fault::other, "out of memory");
  if (pq.status(connection) != CONNECTION_OK) {
    const Fault fault = login_fault(connection);
    const std::string why = first_line(pq.errorMessage(connection));
    pq.finish(connection);
    throw DatabaseError(fault, why);
  }
  std::unique_ptr<Database> database =
      std::make_unique<PostgresDatabase>(connection, answer_within);
  // Notices (a table already there) are not the operator's business.
  pq.setNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  return database;
}

}  // namespace results
