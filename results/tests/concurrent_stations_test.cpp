// SPDX-License-Identifier: GPL-2.0-or-later
// Twenty stations (processes) write fifty runs each to one PostgreSQL server at once: every run is
// there exactly once, also when the server is restarted halfway and the runs that met it down
// wait in each station's queue until a later run or sync sends them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "results/postgres_database.h"
#include "results/run_queue.h"
#include "results/schema.h"
#include "results/tests/postgres_server.h"
#include "testing/scratch_folder.h"

namespace {

constexpr int kStations = 20;
constexpr int kRunsEach = 50;

class ConcurrentStations : public testing::Test {
 protected:
  void SetUp() override { server_.create_database("line"); }

  std::string queue_of(int station) const {
    return (scratch_.path() / ("queue-" + std::to_string(station) + ".sqlite")).string();
  }
  void start_writers() {
    for (int station = 0; station < kStations; ++station) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const std::string name = "station-" + std::to_string(station);
        const std::string count = std::to_string(kRunsEach);
        // Bounds far above a station's, so that a loaded machine's slow connect or lock wait
        // cannot send a run to the queue: only the server going away does.
        const std::string uri =
            server_.uri("line") + "&connect_timeout=120&options=-c%20lock_timeout%3D120s";
        execl(BENCH_LOAD_WRITER, BENCH_LOAD_WRITER, uri.c_str(), queue_of(station).c_str(),
              name.c_str(), count.c_str(), nullptr);
        _exit(127);
      }
      writers_.push_back({pid, std::nullopt});
    }
  }
  // A writer found ended here keeps its status for wait_writers(), which could not reap it again.
  bool writers_running() {
    bool running = false;
    for (Writer& writer : writers_) {
      if (writer.status) continue;
      int status = 0;
      if (waitpid(writer.pid, &status, WNOHANG) == writer.pid)
        writer.status = status;
      else
        running = true;
    }
    return running;
  }
  void wait_writers() {
    for (Writer& writer : writers_) {
      if (!writer.status) {
        int status = 0;
        ASSERT_EQ(waitpid(writer.pid, &status, 0), writer.pid);
        writer.status = status;
      }
      EXPECT_TRUE(WIFEXITED(*writer.status) && WEXITSTATUS(*writer.status) == 0)
          << "a writer ended with status " << *writer.status;
    }
    writers_.clear();
  }
  std::int64_t count(const std::string& sql) {
    auto database = results::open_postgres(server_.uri("line"));
    return results::as_integer(database->query(sql).at(0).at(0));
  }
  // The writers make the tables themselves, the first of them to get there.
  std::int64_t runs_so_far() {
    auto database = results::open_postgres(server_.uri("line"));
    if (results::schema_version(*database) == 0) return 0;
    return results::as_integer(database->query("SELECT count(*) FROM runs").at(0).at(0));
  }
  // What still waits goes now, as 'benchstation-results sync' sends it.
  std::size_t sync_queues() {
    std::size_t sent = 0;
    auto database = results::open_postgres(server_.uri("line"));
    for (int station = 0; station < kStations; ++station) {
      results::RunQueue queue(queue_of(station));
      if (const auto waiting = queue.waiting(); !waiting.empty())
        sent += results::send_queued(queue, waiting.front().destination, *database).sent;
      EXPECT_TRUE(queue.waiting().empty()) << "station " << station;
    }
    return sent;
  }
  void expect_every_run_once() {
    EXPECT_EQ(count("SELECT count(*) FROM runs"), kStations * kRunsEach);
    EXPECT_EQ(count("SELECT count(DISTINCT run_id) FROM runs"), kStations * kRunsEach);
    EXPECT_EQ(count("SELECT count(DISTINCT dut) FROM runs"), kStations * kRunsEach);
    EXPECT_EQ(count("SELECT count(*) FROM (SELECT station FROM runs GROUP BY station"
                    " HAVING count(*) = 50) AS full_stations"),
              kStations);
    EXPECT_EQ(count("SELECT count(*) FROM response_channels"), kStations * kRunsEach * 16);
  }

  results_testing::PostgresServer server_;
  testing_support::ScratchFolder scratch_;
  struct Writer {
    pid_t pid;
    std::optional<int> status;  // once reaped
  };
  std::vector<Writer> writers_;
};

TEST_F(ConcurrentStations, TwentyWritersFiftyRunsEach) {
  start_writers();
  wait_writers();
  EXPECT_EQ(sync_queues(), 0u);
  expect_every_run_once();
}

TEST_F(ConcurrentStations, TwentyWritersWithTheServerRestartedHalfway) {
  start_writers();
  while (writers_running() && runs_so_far() < kStations * kRunsEach / 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(writers_running()) << "the writers ended before the restart";
  server_.stop();
  server_.start();
  wait_writers();
  sync_queues();
  expect_every_run_once();
}

}  // namespace
