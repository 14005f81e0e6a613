// SPDX-License-Identifier: GPL-2.0-or-later
#include "perf/cospoll_run.h"

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>

#include "cospoll/cospoll.h"
#include "sim/bench.h"
#include "station/exit.h"
#include "station/ports.h"
#include "station/station.h"
#include "station/trace_file.h"

namespace perf {
namespace {

using Wall = std::chrono::steady_clock;

// Counts the passes (one read of status each) on the way to the board.
class StatusReads final : public station::PortDevice {
 public:
  // Keeps only a reference, so the board must outlive this object.
  explicit StatusReads(station::PortDevice& board) : board_(board) {}
  std::uint8_t read(std::uint16_t port) override {
    // Counted before the read is passed on, so the count includes the read in progress.
    ++count;
    return board_.read(port);
  }
  void write(std::uint16_t port, std::uint8_t value) override { board_.write(port, value); }
  std::uint64_t count = 0;

 private:
  station::PortDevice& board_;
};

// The typed keys, if any, plus the ending key; cospoll asks it once a pass, which is where the
// plain-sleep anchor paces.
class EndingKey final : public station::KeySource {
 public:
  // Holds the options by reference, so they must outlive the station that owns this source. The
  // deadline counts from start, not from the first poll.
  EndingKey(CospollOptions& options, Wall::time_point start)
      : options_(options),
        start_(start),
        deadline_(start + std::chrono::duration_cast<Wall::duration>(
                              std::chrono::duration<double>(options.seconds))) {}

  void poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) override {
    if (options_.keys) options_.keys->poll(queue, now_ns);
    // Pacing comes before the end check, so time slept here counts towards the deadline.
    if (options_.plain_sleep_pacer) pace(now_ns);
    // A pass limit replaces the deadline altogether. Until count_passes_of has been called,
    // status_ is null and a run with a pass limit cannot end.
    const bool over =
        options_.passes ? status_ && status_->count >= options_.passes : Wall::now() >= deadline_;
    // The ending key is queued once, behind any keys typed before it.
    if (!given_ && over) {
      queue.push_back('q');
      given_ = true;
    }
  }
  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds,
            std::uint64_t now_ns) override {
    // Polls once and ignores the timeout, so the queue may still be empty on return.
    poll(queue, now_ns);
  }
  bool closed() const override { return false; }
  // Known once the bench is built, after the station that owns this source.
  void count_passes_of(const StatusReads& status) { status_ = &status; }

 private:
  void pace(std::uint64_t bench_ns) {
    const auto wall_ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Wall::now() - start_).count());
    // With bench time at 5 ms, a wall time of 4.2 ms returns at once, but 3 ms sleeps for about 2
    // ms. Adding to the wall side avoids an unsigned wrap when the bench is behind.
    if (bench_ns < wall_ns + 1'000'000) return;
    // An absolute wake time keeps late wake-ups from adding up over the run.
    const auto wake =
        std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch()).count() +
        static_cast<std::int64_t>(bench_ns);
    timespec ts{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
    // If a signal ends the sleep early, the next poll measures the lead again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }

  CospollOptions& options_;
  const StatusReads* status_ = nullptr;
  Wall::time_point start_;
  Wall::time_point deadline_;
  bool given_ = false;
};

}  // namespace

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Builds the station, then the bench, then the counter in front of the board, runs cospoll until
// it returns and collects the costs. The options stay alive here for the whole run because the key
// source refers to them.
CospollResult run_cospoll(CospollOptions options) {
  const double cpu_before = cpu_seconds();
  station::StationConfig config;
  config.program = "cospoll";
  config.pace =
      options.live && !options.plain_sleep_pacer ? station::Pace::live : station::Pace::fast;
  // The plain-sleep pacer's wall origin is taken next to the bench clock's.
  const auto start = Wall::now();
  auto keys = std::make_unique<EndingKey>(options, start);
  // Taken before the move: the station then owns the object, but its address stays the same.
  EndingKey& ending = *keys;
  station::Station pc(config, std::move(keys));
  station::StationScope scope(pc);
  if (options.display) pc.set_display(options.display);
  std::unique_ptr<station::TraceFile> trace;
  station::PortTapping trace_tapping;
  if (options.trace) {
    trace =
        std::make_unique<station::TraceFile>(options.trace, "", 1000, options.trace_follows_wall);
    trace_tapping = pc.ports().tap_all(*trace);
  }
  sim::Bench bench(sim::healthy_quarn16_bench(), pc);
  StatusReads status(*bench.quarn());
  // Routes the single port 0x307 through the counter, which passes each access on to the board.
  station::PortMapping status_mapping = pc.ports().map(0x307, 0x307, status);
  ending.count_passes_of(status);
  try {
    cospoll::main();
  } catch (const station::StationExit& exit) {
    // An early exit ends the whole process, so a cut-short run never yields figures.
    std::fprintf(stderr, "the cospoll run ended early: %s\n", exit.message.c_str());
    std::exit(1);
  }
  CospollResult result;
  // Counts from before the station was built, so set-up is included.
  result.wall_s = std::chrono::duration<double>(Wall::now() - start).count();
  result.passes = status.count;
  result.bench_s = static_cast<double>(pc.clock().now_ns()) / 1e9;
  if (trace) {
    // The tap goes first, so no port access reaches a closed trace.
    trace_tapping.release();
    trace->close();
  }
  status_mapping.release();
  // Read after the trace is closed, so that work is included in the CPU time but not in wall_s.
  result.cpu_s = cpu_seconds() - cpu_before;
  return result;
}

}  // namespace perf
