// SPDX-License-Identifier: GPL-2.0-or-later
// A real PostgreSQL server of the test's own: initdb into a scratch folder, a private unix socket
// there and no TCP (or, asked for, TCP on the loopback addresses too), password logins only
// (scram-sha-256). As root the server runs as the user
// nobody (PostgreSQL refuses root); it dies with the test process, and is stopped and removed
// when the object goes.
#pragma once

#include <sys/types.h>

#include <string>

#include "testing/scratch_folder.h"

namespace results_testing {

class PostgresServer {
 public:
  enum class Listen { socket_only, loopback_too };
  // Made and started; throws when that fails.
  explicit PostgresServer(Listen listen = Listen::socket_only);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The URI of `database` on this server, as user bench (no password: that comes from
  // PGPASSWORD, which the constructor sets to password()).
  std::string uri(const std::string& database = "postgres") const;
  // The same over TCP to `host` (127.0.0.1, [::1], localhost), with loopback_too.
  std::string tcp_uri(const std::string& host, const std::string& database = "postgres") const;
  int port() const { return port_; }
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
  int port_ = 5432;  // the number of the socket's name, and with loopback_too the TCP port
  bool tcp_ = false;
  pid_t pid_ = -1;
};

// One server for a whole test process, started when first asked for.
PostgresServer& shared_postgres_server();

// Whether this host has the IPv6 loopback address (a container may have none).
bool has_ipv6_loopback();

}  // namespace results_testing
