// SPDX-License-Identifier: GPL-2.0-or-later
// A line's PostgreSQL server that cannot take a run: not running, a wrong password, killed in
// the middle of the write. Each gives one line with the cause and the remedy, the run waits in
// the queue, and once the server is back the next run brings it along, once. And the password
// from a password file, never from the URI.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "results/database.h"
#include "results/postgres_database.h"
#include "results/recording.h"
#include "results/run_queue.h"
#include "results/schema.h"
#include "results/tests/postgres_server.h"
#include "results/tests/sample_runs.h"
#include "testing/scratch_folder.h"

namespace {

using results_testing::PostgresServer;
using results_testing::report_of;

class PostgresFault : public testing::Test {
 protected:
  void SetUp() override { server_.create_database("line"); }

  results::Recording recording() const {
    return {{results::Database::Backend::postgresql, server_.uri("line")}, queue_};
  }
  std::string record() {
    results_testing::SampleRun run;
    run.dut = "SN-" + std::to_string(++runs_made_);
    return results::record_run(recording(), report_of(run)).why();
  }
  std::int64_t count(const std::string& sql) {
    auto database = results::open_postgres(server_.uri("line"));
    return results::as_integer(database->query(sql).at(0).at(0));
  }
  std::size_t queued() { return results::RunQueue(queue_).waiting().size(); }
  // Records a run while another session holds the runs table, then lets the table go: the line
  // the recording gave, and whether it ended while the table was still held (the wait for it is
  // far beyond the one a write is given; without one, the write ends only once the holder lets go).
  struct HeldWrite {
    bool ended_while_held;
    std::string line;
  };
  HeldWrite record_while_runs_held() {
    auto holder = results::open_postgres(server_.uri("line"));
    holder->begin();
    holder->execute("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
    auto writing = std::async(std::launch::async, [this] { return record(); });
    const bool ended = writing.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    holder->rollback();
    return {ended, writing.get()};
  }
  // Every run made so far is in the database exactly once, and none waits.
  void expect_all_there_once() {
    EXPECT_EQ(count("SELECT count(*) FROM runs"), runs_made_);
    EXPECT_EQ(count("SELECT count(DISTINCT dut) FROM runs"), runs_made_);
    EXPECT_EQ(queued(), 0u);
  }

  PostgresServer server_;
  testing_support::ScratchFolder scratch_;
  const std::string queue_ = (scratch_.path() / "queue.sqlite").string();
  int runs_made_ = 0;
};

TEST_F(PostgresFault, ServerNotRunning) {
  ASSERT_EQ(record(), "");
  server_.stop();
  const std::string line = record();
  EXPECT_NE(line.find("no server answered"), std::string::npos) << line;
  EXPECT_NE(line.find("check that the server runs and accepts connections"), std::string::npos)
      << line;
  EXPECT_NE(line.find("waits in the queue " + queue_), std::string::npos) << line;
  EXPECT_EQ(queued(), 1u);
  server_.start();
  EXPECT_EQ(record(), "");
  expect_all_there_once();
}

TEST_F(PostgresFault, WrongPassword) {
  ASSERT_EQ(record(), "");
  setenv("PGPASSWORD", "not-the-password", 1);
  const std::string line = record();
  setenv("PGPASSWORD", server_.password().c_str(), 1);
  EXPECT_NE(line.find("the server refused the login"), std::string::npos) << line;
  EXPECT_NE(line.find("password authentication failed"), std::string::npos) << line;
  EXPECT_NE(line.find("~/.pgpass or PGPASSWORD"), std::string::npos) << line;
  EXPECT_EQ(line.find("not-the-password"), std::string::npos) << line;
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(record(), "");
  expect_all_there_once();
}

TEST_F(PostgresFault, NoSuchDatabaseOnTheServer) {
  const results::Recording elsewhere{
      {results::Database::Backend::postgresql, server_.uri("no_such_line")}, queue_};
  const std::string line = results::record_run(elsewhere, report_of({})).why();
  EXPECT_NE(line.find("the server has no such database"), std::string::npos) << line;
  EXPECT_NE(line.find("database \"no_such_line\" does not exist"), std::string::npos) << line;
  EXPECT_NE(line.find("make it on the server"), std::string::npos) << line;
  EXPECT_EQ(line.find("password"), std::string::npos) << line;
  EXPECT_EQ(queued(), 1u);
}

// A URI whose options libpq refuses, or whose host has no address, is no server that is down.
TEST_F(PostgresFault, AUriTheServerCannotBeFoundBy) {
  struct Case {
    std::string uri;
    const char* cause;
    const char* remedy;
  };
  const std::vector<Case> cases = {
      {server_.uri("line") + "&sslmode=bogus", "invalid sslmode value",
       "correct them in the results destination"},
      {server_.uri("line") + "&port=abc", "invalid integer value \"abc\"",
       "correct them in the results destination"},
      {"postgresql://bench@no-such-host.invalid/line", "could not translate host name",
       "check the host name in the URI"},
  };
  for (const auto& c : cases) {
    const results::Recording recording{{results::Database::Backend::postgresql, c.uri}, queue_};
    const std::string line = results::record_run(recording, report_of({})).why();
    EXPECT_NE(line.find(c.cause), std::string::npos) << line;
    EXPECT_NE(line.find(c.remedy), std::string::npos) << line;
    EXPECT_EQ(line.find("check that the server runs"), std::string::npos) << line;
  }
  EXPECT_EQ(queued(), cases.size());
}

TEST_F(PostgresFault, PasswordFromAPasswordFile) {
  const auto file = scratch_.write("pgpass", "*:*:*:bench:" + server_.password() + "\n");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  unsetenv("PGPASSWORD");
  setenv("PGPASSFILE", file.c_str(), 1);
  const std::string line = record();
  unsetenv("PGPASSFILE");
  setenv("PGPASSWORD", server_.password().c_str(), 1);
  EXPECT_EQ(line, "");
  expect_all_there_once();
}

// A transaction left open elsewhere (a psql session) holds the runs table: the run's end waits
// a few seconds for it, not for as long as it is held, and the run waits in the queue.
TEST_F(PostgresFault, RunsTableHeldByAnotherSession) {
  ASSERT_EQ(record(), "");
  const auto [ended_while_held, line] = record_while_runs_held();
  EXPECT_TRUE(ended_while_held);
  EXPECT_NE(line.find("another program holds it locked"), std::string::npos) << line;
  EXPECT_NE(line.find("end that program or its open transaction"), std::string::npos) << line;
  EXPECT_NE(line.find("waits in the queue"), std::string::npos) << line;
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(record(), "");
  expect_all_there_once();
}

// A server that takes the write and then never answers (frozen, or cut off by the network: a
// statement held without a bound on its lock stands in for one) holds the run's end no longer
// than the write's bound; the run waits in the queue.
TEST_F(PostgresFault, ServerThatStopsAnsweringDuringTheWrite) {
  ASSERT_EQ(record(), "");
  setenv("PGOPTIONS", "-c lock_timeout=0", 1);
  const auto [ended_while_held, line] = record_while_runs_held();
  unsetenv("PGOPTIONS");
  EXPECT_TRUE(ended_while_held);
  EXPECT_NE(line.find("the server did not answer within"), std::string::npos) << line;
  EXPECT_NE(line.find("check the server"), std::string::npos) << line;
  EXPECT_NE(line.find("waits in the queue"), std::string::npos) << line;
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(record(), "");
  expect_all_there_once();
}

TEST_F(PostgresFault, ServerKilledInTheMiddleOfTheWrite) {
  ASSERT_EQ(record(), "");
  // Another session holds the runs table, so the next write waits inside its transaction.
  auto holder = results::open_postgres(server_.uri("line"));
  holder->begin();
  holder->execute("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ++runs_made_;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(pipe_fds[0]);
    // It waits for the lock until the server goes, however long the watcher takes to see it.
    setenv("PGOPTIONS", "-c lock_timeout=0", 1);
    results_testing::SampleRun run;
    run.dut = "SN-" + std::to_string(runs_made_);
    const std::string line = results::record_run(recording(), report_of(run)).why();
    const ssize_t ignored = write(pipe_fds[1], line.data(), line.size());
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  // The write has begun once its session waits for the lock. Another session looks: within the
  // holder's transaction the server's activity view would stay as it first saw it.
  auto watcher = results::open_postgres(server_.uri("line"));
  for (;;) {
    const auto waiting = watcher->query(
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'"
        " AND datname = 'line'");
    if (results::as_integer(waiting.at(0).at(0)) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  watcher.reset();
  server_.kill_abruptly();
  std::string line;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(writer, &status, 0);
  holder.reset();
  EXPECT_NE(line.find("the connection to the server was lost during the write"), std::string::npos)
      << line;
  EXPECT_NE(line.find("waits in the queue"), std::string::npos) << line;
  EXPECT_EQ(queued(), 1u);

  server_.start();
  EXPECT_EQ(count("SELECT count(*) FROM runs"), 1);  // the interrupted write left nothing
  EXPECT_EQ(record(), "");
  expect_all_there_once();
}

}  // namespace

namespace {

// A line's server that stops taking a backlog partway (here the runs of one DUT refused by a
// rule set on the server): sync's count is of the runs the server has, not none, and the rest
// wait, to go once the server takes them, each once.
TEST_F(PostgresFault, ABacklogRefusedPartwayCountsWhatTheServerHas) {
  const auto destination = recording().destination;
  {
    results::RunQueue queue(queue_);
    for (int n = 0; n < 300; ++n) {
      results_testing::SampleRun run;
      run.dut = n == 250 ? "SN-REFUSED" : "SN-" + std::to_string(n);
      queue.keep({"backlog-" + std::to_string(10000 + n), destination, report_of(run), "a test"});
    }
  }
  auto server = results::open_database(destination, true);
  results::ensure_schema(*server);
  server->execute("ALTER TABLE runs ADD CONSTRAINT not_this_one CHECK (dut <> 'SN-REFUSED')");
  results::RunQueue queue(queue_);
  ASSERT_TRUE(queue.take_sending(false));
  const auto first = results::send_queued(queue, destination, *server);
  ASSERT_TRUE(first.destination_failure);
  EXPECT_EQ(first.sent, static_cast<std::size_t>(count("SELECT count(*) FROM runs")));
  EXPECT_GT(first.sent, 0u);
  EXPECT_EQ(queue.count(destination), 300 - first.sent);

  server->execute("ALTER TABLE runs DROP CONSTRAINT not_this_one");
  const auto second = results::send_queued(queue, destination, *server);
  EXPECT_FALSE(second.destination_failure);
  EXPECT_EQ(first.sent + second.sent, 300u);
  EXPECT_EQ(count("SELECT count(DISTINCT run_id) FROM runs"), 300);
  EXPECT_EQ(queue.count(destination), 0u);
}

}  // namespace
