// SPDX-License-Identifier: GPL-2.0-or-later
// What a backlog in the station's queue costs: a program run's end (its own write, then the
// twenty oldest that wait) with a long outage's backlog queued, beside the same with none, and a
// sync of the whole backlog. Each is done in a child of its own, so that its time and its peak
// resident size (getrusage of the child) are its alone.
// Run: build/bin/queue_backlog [QUEUED]   (60001 by default, about 250 MB of reports)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "perf/results_line.h"
#include "results/recording.h"
#include "results/run_queue.h"
#include "results/schema.h"
#include "results/sqlite_database.h"
#include "testing/scratch_folder.h"

namespace {

struct Cost {
  double seconds;
  long peak_kib;
};

Cost in_child(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    step();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the child failed\n");
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

void print(const char* what, const Cost& cost) {
  std::printf("%-46s %8.3f s   peak %8.1f MB\n", what, cost.seconds, cost.peak_kib / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t queued = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60001;
  testing_support::ScratchFolder scratch;
  const std::string report = perf::fast_run_report();
  const results::Destination destination{results::Database::Backend::sqlite,
                                         (scratch.path() / "line.sqlite").string()};
  const results::Recording with_backlog{destination, (scratch.path() / "queue.sqlite").string()};
  const results::Recording without{destination, (scratch.path() / "empty-queue.sqlite").string()};
  {
    results::RunQueue made(with_backlog.queue_path);
    results::RunQueue empty(without.queue_path);
    auto queue = results::open_sqlite(with_backlog.queue_path, false);
    results::Transaction transaction(*queue);
    for (std::size_t n = 0; n < queued; ++n)
      queue->execute(
          "INSERT INTO queued_runs (run_id, backend, target, report, reason, queued)"
          " VALUES ($1, 'sqlite', $2, $3, 'the server was away', '2026-12-24T08:00:00.000Z')",
          {"backlog-" + std::to_string(n), destination.target, report});
    transaction.commit();
  }
  const auto record = [&](const results::Recording& recording) {
    return [&recording, &report] {
      if (const auto recorded = results::record_run(recording, report); !recorded) {
        std::fprintf(stderr, "%s\n", recorded.why().c_str());
        std::exit(1);
      }
    };
  };
  std::printf("%zu runs queued (%zu bytes of report each, %.0f MB in all), SQLite in %s\n", queued,
              report.size(), static_cast<double>(queued * report.size()) / 1e6,
              scratch.path().c_str());
  record(without)();  // the database made, as at a station's first run
  print("a run's end, no backlog", in_child(record(without)));
  print("a run's end with the backlog (sends twenty)", in_child(record(with_backlog)));
  print("sync of the whole backlog", in_child([&] {
          results::RunQueue queue(with_backlog.queue_path);
          queue.take_sending(true);
          auto database = results::open_database(destination, true);
          results::ensure_schema(*database);
          const auto sending = results::send_queued(queue, destination, *database);
          std::printf("sync sent %zu runs\n", sending.sent);
        }));
  return 0;
}
