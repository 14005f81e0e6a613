// SPDX-License-Identifier: GPL-2.0-or-later
// A run on the real board's /dev/port path, under the real confinement, records into the results
// database as a line's station does: a SQLite file, and a real PostgreSQL server over its Unix
// socket and over TCP (IPv4, IPv6, a host name). With the server away the run waits in a queue
// whose folder is made for it, and the next confined run, with the server back, sends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_system.h"
#include "relaytest16/record_profile.h"
#include "relaytest16/relaytest16.h"
#include "results/destination.h"
#include "results/recording.h"
#include "results/schema.h"
#include "results/sqlite_database.h"
#include "results/tests/postgres_server.h"
#include "runner/run_program.h"
#include "station/exit.h"
#include "station/hardware/port_descriptor_filter.h"
#include "testing/scratch_folder.h"

namespace {

using hardware_test::fake;
using hardware_test::FakeSystemScope;
using results_testing::PostgresServer;

// Root starts the program as a set-user-ID binary of this user's would be, so that the run goes
// on as someone (the server's user) who may reach the server's socket and the test's files.
constexpr uid_t kOperator = 65534;

struct RunResult {
  int status = -1;
  std::string err;
};

// relaytest16 on the /dev/port path (ioperm missing), confined by the real filter, recording to
// `results`; its keyboard closes at the first key wait. The station's settings and queue are in
// `home`, whose state folder is not there yet.
RunResult confined_run(const std::string& results, const std::filesystem::path& home) {
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    setsid();  // no terminal to draw on
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    if (geteuid() == 0 && (setresgid(kOperator, 0, 0) != 0 || setresuid(kOperator, 0, 0) != 0))
      _exit(90);
    FakeSystemScope scope;
    fake().ioperm_errno = ENOSYS;
    fake().real_confinement = true;
    std::vector<std::string> arguments{"relaytest16", "--results=" + results, "--dut=SN-LINE-7"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int status = runner::run_program(static_cast<int>(arguments.size()), argv.data(),
                                     {"relaytest16",
                                      "Bench test of a relay board.",
                                      &relaytest16::main,
                                      &sim::healthy_tervo16_bench,
                                      true,
                                      {sim::BoardKind::tervo16},
                                      &relaytest16::record_profile});
    // It ran on the ports and under the filter, or it proves nothing.
    if (fake().port_calls.empty() || fake().confined.empty()) status = 99;
    std::fflush(stderr);
    _exit(status);
  }
  close(err[1]);
  RunResult result;
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) result.err.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Where the run's user may write; the folder names the case.
std::filesystem::path home_in(const testing_support::ScratchFolder& scratch) {
  const auto home = scratch.path() / "home";
  std::filesystem::create_directories(home / "config");
  for (const auto& folder : {scratch.path(), home, home / "config"})
    std::filesystem::permissions(folder, std::filesystem::perms::all);
  return home;
}

// The runs the database holds, as "DUT ended" each.
std::vector<std::string> runs_in(const std::string& destination) {
  const auto where = results::parse_destination(destination);
  EXPECT_TRUE(where) << where.why();
  if (!where) return {};
  auto database = results::open_database(*where, false);
  results::ensure_schema(*database);
  std::vector<std::string> runs;
  for (const auto& row : database->query("SELECT dut, ended FROM runs ORDER BY started"))
    runs.push_back(*row[0] + " " + *row[1]);
  return runs;
}

PostgresServer& server() {
  static PostgresServer tcp_server(PostgresServer::Listen::loopback_too);
  return tcp_server;
}

struct DestinationCase {
  const char* name;
  // The destination for a database of this name; empty when this host cannot have it.
  std::function<std::string(const std::string& database, const std::filesystem::path& home)>
      destination;
};

void PrintTo(const DestinationCase& c, std::ostream* out) {
  *out << c.name;
}

class ConfinedRunRecords : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(ConfinedRunRecords, IntoTheResultsDatabase) {
  testing_support::ScratchFolder scratch;
  const auto home = home_in(scratch);
  const std::string database = std::string("line_") + GetParam().name;
  const std::string destination = GetParam().destination(database, home);
  if (destination.empty()) GTEST_SKIP() << "this host has no IPv6 loopback address (::1)";
  if (destination.rfind("postgresql:", 0) == 0) server().create_database(database);

  const RunResult run = confined_run(destination, home);
  EXPECT_EQ(run.status, station::kExitKeyboardClosed) << run.err << " (99: not confined)";
  EXPECT_EQ(run.err.find("could not be recorded"), std::string::npos) << run.err;
  EXPECT_EQ(runs_in(destination), std::vector<std::string>{"SN-LINE-7 keyboard-closed"});
  // Written at once, it never needed the queue.
  EXPECT_FALSE(std::filesystem::exists(home / "state")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ConfinedRunRecords,
    ::testing::Values(
        DestinationCase{"sqlite",
                        [](const std::string& database, const std::filesystem::path& home) {
                          return (home / (database + ".sqlite")).string();
                        }},
        DestinationCase{"unix_socket",
                        [](const std::string& database, const std::filesystem::path&) {
                          return server().uri(database);
                        }},
        DestinationCase{"ipv4",
                        [](const std::string& database, const std::filesystem::path&) {
                          return server().tcp_uri("127.0.0.1", database);
                        }},
        DestinationCase{"ipv6",
                        [](const std::string& database, const std::filesystem::path&) {
                          return results_testing::has_ipv6_loopback()
                                     ? server().tcp_uri("[::1]", database)
                                     : std::string();
                        }},
        DestinationCase{"host_name",
                        [](const std::string& database, const std::filesystem::path&) {
                          return server().tcp_uri("localhost", database);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

// The server stopped: the run waits in the queue, made with its folder, and the line names the
// server that did not answer, not a refusal of the station's own; the next run, with the server
// back, is written and sends the one that waited, each once.
TEST(ConfinedRunRecords, WaitsInTheQueueAndGoesWithTheNextRun) {
  testing_support::ScratchFolder scratch;
  const auto home = home_in(scratch);
  server().create_database("line_queued");
  const std::string destination = server().tcp_uri("127.0.0.1", "line_queued");

  server().stop();
  const RunResult away = confined_run(destination, home);
  server().start();
  EXPECT_EQ(away.status, station::kExitKeyboardClosed) << away.err;
  const auto queue = home / "state" / "benchstation" / "results-queue.sqlite";
  EXPECT_NE(away.err.find("no server answered"), std::string::npos) << away.err;
  EXPECT_NE(away.err.find("it waits in the queue " + queue.string()), std::string::npos)
      << away.err;
  for (const char* refusal : {"Operation not permitted", "could not create socket"})
    EXPECT_EQ(away.err.find(refusal), std::string::npos) << away.err;
  ASSERT_TRUE(std::filesystem::exists(queue)) << away.err;
  EXPECT_EQ(runs_in(destination), std::vector<std::string>{});

  const RunResult back = confined_run(destination, home);
  EXPECT_EQ(back.status, station::kExitKeyboardClosed) << back.err;
  EXPECT_EQ(back.err.find("could not be recorded"), std::string::npos) << back.err;
  EXPECT_EQ(runs_in(destination),
            (std::vector<std::string>{"SN-LINE-7 keyboard-closed", "SN-LINE-7 keyboard-closed"}));
  // Read as a file: the queue is the operator's, which RunQueue refuses to anyone else.
  EXPECT_EQ(results::open_sqlite(queue.string(), false)
                ->query("SELECT count(*) FROM queued_runs")
                .at(0)
                .at(0),
            "0")
      << "a sent run is still queued";
}

// A write that the process's own filter keeps from the network (as it would without the writer
// process) says that this machine refused it, never that the server did not answer.
TEST(ConfinedRunRecords, AConnectionTheFilterRefusesBlamesNoServer) {
  testing_support::ScratchFolder scratch;
  const results::Recording recording{
      {results::Database::Backend::postgresql, server().tcp_uri("127.0.0.1", "line_refused")},
      (scratch.path() / "queue.sqlite").string()};
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(err[0]);
    const int ports = open("/dev/null", O_RDWR);
    if (!station::hardware::confine_port_descriptor(ports, 0x300, 0x307)) _exit(90);
    const std::string line = results::record_run(recording, "{}").why();
    if (write(err[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(91);
    _exit(0);
  }
  close(err[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) line.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(line.find("this machine refused to make the connection, so no server was asked ("),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("Operation not permitted"), std::string::npos) << line;
  EXPECT_EQ(line.find("check that the server runs"), std::string::npos) << line;
}

}  // namespace
