// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/tests/postgres_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "results/postgres_database.h"

namespace results_testing {
namespace {

// The server refuses to run as root, so root hands it to nobody.
struct ServerUser {
  // While this is false, uid and gid hold no user, and spawn() keeps the caller's identity.
  bool switch_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

ServerUser server_user() {
  ServerUser user;
  if (geteuid() != 0) return user;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) throw std::runtime_error("no user nobody to run the PostgreSQL server as");
  return {true, nobody->pw_uid, nobody->pw_gid};
}

// Starts `argv` as the server's user; with `die_with_us` it is ended when this process ends.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log, bool die_with_us) {
  // Looked up before the fork, so a missing user throws in the caller and not in the child.
  const ServerUser user = server_user();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    // Groups and gid go before the uid, because after setuid() the process may no longer change
    // them.
    if (user.switch_user &&
        (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0))
      _exit(126);
    // After the change of user, which clears it.
    if (die_with_us) prctl(PR_SET_PDEATHSIG, SIGQUIT);
    // Appending keeps the output of initdb and of each restart in one log.
    std::FILE* out = std::fopen(log.c_str(), "a");
    if (out) {
      dup2(fileno(out), STDOUT_FILENO);
      dup2(fileno(out), STDERR_FILENO);
    }
    // initdb takes the cluster's locale from the environment, so the machine's own settings are
    // kept out.
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit() runs none of the parent's exit handlers and flushes none of its copied stdio
    // buffers.
    _exit(127);
  }
  return child;
}

// Returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS; a wait broken by a
// signal is taken up again.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string bin(const char* program) {
  return std::string(BENCH_POSTGRES_BIN_DIR) + "/" + program;
}

std::string log_tail(const std::string& log) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// A TCP port no one listens on now, from the kernel's free ones; the server may yet lose it to
// another program before it binds, which start() then tells by the log.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // The zeroed address leaves port 0, which asks the kernel to choose; getsockname() then reads
  // back its choice.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool found = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  ::close(fd);
  if (!found) throw std::runtime_error(std::string("no free TCP port: ") + std::strerror(errno));
  return ntohs(address.sin_port);
}

}  // namespace

bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // A socket can be made even where ::1 is not configured; only the bind shows that the address is
  // there.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

PostgresServer::PostgresServer(Listen listen) : tcp_(listen == Listen::loopback_too) {
  data_ = (scratch_.path() / "data").string();
  socket_ = (scratch_.path() / "socket").string();
  std::filesystem::create_directory(socket_);
  const auto password_file = scratch_.write("password", password_ + "\n");
  const ServerUser user = server_user();
  if (user.switch_user) {
    // initdb runs as nobody, and has to create data_ inside the scratch folder and read the
    // password file.
    for (const auto& path : {scratch_.path().string(), socket_, password_file.string()}) {
      if (chown(path.c_str(), user.uid, user.gid) != 0)
        throw std::runtime_error("cannot give " + path + " to nobody: " + std::strerror(errno));
    }
  }
  const std::string log = (scratch_.path() / "server.log").string();
  const int status = wait_for(
      spawn({bin("initdb"), "-D", data_, "-U", "bench", "--pwfile=" + password_file.string(),
             "--auth=scram-sha-256", "-E", "UTF8", "--no-sync"},
            log, false));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("initdb failed: " + log_tail(log));
  // The URIs carry no password; libpq takes it from this variable, for every connection of the
  // process and its children.
  setenv("PGPASSWORD", password_.c_str(), 1);
  start();
}

// The body runs before the members are destroyed, so the server has ended before scratch_ goes.
PostgresServer::~PostgresServer() {
  try {
    stop();
  } catch (...) {
  }
}

// A host that is a path makes libpq use the Unix socket in that folder, and the port is part of
// the socket's file name. The query part is always there, so a caller can append further options
// with "&".
std::string PostgresServer::uri(const std::string& database) const {
  const std::string port = tcp_ ? "&port=" + std::to_string(port_) : "";
  return "postgresql://bench@/" + database + "?host=" + socket_ + port;
}

std::string PostgresServer::tcp_uri(const std::string& host, const std::string& database) const {
  return "postgresql://bench@" + host + ":" + std::to_string(port_) + "/" + database;
}

void PostgresServer::start() {
  if (pid_ > 0) return;
  const std::string log = (scratch_.path() / "server.log").string();
  // A port taken by another program between free_port() and the server's bind is tried again
  // with another; a restart keeps the port it had.
  for (int attempt = 0;; ++attempt) {
    // 5432 stands for "no port picked yet". After a successful start over TCP port_ holds the
    // picked one, so a restart skips this and earlier URIs stay good.
    const bool picked = tcp_ && port_ == 5432;
    if (picked) port_ = free_port();
    // An empty list means no TCP at all, only the Unix socket.
    const std::string listen = tcp_ ? (has_ipv6_loopback() ? "127.0.0.1,::1" : "127.0.0.1") : "";
    pid_ = spawn({bin("postgres"), "-D", data_, "-k", socket_, "-p", std::to_string(port_), "-c",
                  "listen_addresses=" + listen, "-c", "fsync=off", "-c", "max_connections=100"},
                 log, true);
    // Ready once it answers; a server that has ended will never be.
    const std::string conninfo =
        "host=" + socket_ + " port=" + std::to_string(port_) + " dbname=postgres user=bench";
    for (;;) {
      if (PQping(conninfo.c_str()) == PQPING_OK) return;
      int status = 0;
      // WNOHANG gives the pid only once the server has ended, and reaps it; pid_ is cleared so
      // that stop() never signals a number the system may have reused.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string tail = log_tail(log);
    // Only a failed bind on a port picked in this pass is worth another try, and attempts 0 to 4
    // make five at most.
    if (!picked || attempt == 4 || tail.find("could not bind") == std::string::npos)
      throw std::runtime_error("the PostgreSQL server did not start: " + tail);
    // Back to the mark, so that the next pass picks a new port.
    port_ = 5432;
  }
}

// SIGINT is PostgreSQL's fast shutdown: open sessions are cut off and their transactions rolled
// back, where SIGTERM would wait for them to leave.
void PostgresServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGINT);
  wait_for(pid_);
  pid_ = -1;
}

// SIGQUIT ends the server without a shutdown checkpoint, so the next start() recovers from the
// write-ahead log.
void PostgresServer::kill_abruptly() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGQUIT);
  wait_for(pid_);
  pid_ = -1;
}

void PostgresServer::create_database(const std::string& name) {
  auto database = results::open_postgres(uri());
  // A name of the test's own making; identifiers cannot be bound as values.
  database->execute("CREATE DATABASE \"" + name + "\"");
}

// Made at the first call and kept until the process exits; tests that share it keep apart by using
// databases of different names.
PostgresServer& shared_postgres_server() {
  static PostgresServer server;
  return server;
}

}  // namespace results_testing
