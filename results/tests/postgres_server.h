// SPDX-License-Identifier: GPL-2.0-or-later
// A real PostgreSQL server of the test's own: initdb into a scratch folder, a private unix socket
// there and no TCP, password logins only (scram-sha-256). As root the server runs as the user
// nobody (PostgreSQL refuses root); it dies with the test process, and is stopped and removed
// when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

#include "testing/scratch_folder.h"

namespace results_testing {

class PostgresServer {
 public:
  PostgresServer();  // made and started; throws when that fails
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The URI of `database` on this server, as user bench (no password: that comes from
  // PGPASSWORD, which the constructor sets to password()).
  std::string uri(const std::string& database = "postgres") const;
  const std::string& password() const { return password_; }
  void create_database(const std::string& name);

  void start();
  void stop();           // a fast shutdown: sessions end, the data is flushed
  void kill_abruptly();  // an immediate shutdown: every server process ends at once, as in a crash
  bool running() const { return pid_ > 0; }

 private:
  testing_support::ScratchFolder scratch_;
  std::string data_;
  std::string socket_;
  std::string password_ = "a-line's-secret";
  pid_t pid_ = -1;
};

// One server for a whole test process, started when first asked for.
PostgresServer& shared_postgres_server();

}  // namespace results_testing
