// Passes per second of cospoll's poll loop, with the terminal display attached or with none:
// the display is paced by the station and must not slow the loop.
// Run: cospoll_display [--display] [--live] [--seconds=N]   (perf/cospoll_display.sh runs both)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cospoll/cospoll.h"
#include "sim/bench.h"
#include "station/exit.h"
#include "station/screen.h"
#include "station/station.h"
#include "station/terminal.h"

namespace {

using Wall = std::chrono::steady_clock;

// The terminal's keys, if any, plus a key of its own once the wall-clock run time is over.
class KeyAtDeadline final : public station::KeySource {
 public:
  KeyAtDeadline(std::unique_ptr<station::KeySource> inner, Wall::time_point deadline)
      : inner_(std::move(inner)), deadline_(deadline) {}
  void poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) override {
    if (inner_) inner_->poll(queue, now_ns);
    if (!given_ && Wall::now() >= deadline_) {
      queue.push_back('q');
      given_ = true;
    }
  }
  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds,
            std::uint64_t now_ns) override {
    poll(queue, now_ns);
  }
  bool closed() const override { return false; }

 private:
  std::unique_ptr<station::KeySource> inner_;
  Wall::time_point deadline_;
  bool given_ = false;
};

// Counts the passes (one read of status each) on the way to the board.
class StatusReads final : public station::PortDevice {
 public:
  explicit StatusReads(station::PortDevice& board) : board_(board) {}
  std::uint8_t read(std::uint16_t port) override {
    ++count;
    return board_.read(port);
  }
  void write(std::uint16_t port, std::uint8_t value) override { board_.write(port, value); }
  std::uint64_t count = 0;

 private:
  station::PortDevice& board_;
};

struct Slice {
  std::uint64_t passes = 0;
  double wall_s = 0;
  double bench_s = 0;
};

// One run of cospoll for `seconds` of wall time, the terminal attached or not.
Slice run_slice(station::Terminal* terminal, bool live, double seconds) {
  const auto start = Wall::now();
  const auto deadline =
      start + std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(seconds));
  station::StationConfig config;
  config.program = "cospoll";
  config.clock_mode = live ? station::BenchClock::Mode::live : station::BenchClock::Mode::fast;
  station::Station pc(config, std::make_unique<KeyAtDeadline>(
                                  terminal ? terminal->key_source() : nullptr, deadline));
  station::StationScope scope(pc);
  if (terminal) pc.set_display(terminal);
  Slice slice;
  sim::Bench bench(sim::healthy_quarn16_bench(), pc);
  StatusReads status(*bench.quarn());
  pc.ports().map(0x307, 0x307, status);
  try {
    cospoll::main();
  } catch (const station::StationExit& exit) {
    std::fprintf(stderr, "cospoll_display: the run ended early: %s\n", exit.message.c_str());
    std::exit(1);
  }
  slice.wall_s = std::chrono::duration<double>(Wall::now() - start).count();
  slice.passes = status.count;
  slice.bench_s = static_cast<double>(pc.clock().now_ns()) / 1e9;
  return slice;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void print(const char* what, bool live, const Slice& total) {
  std::printf("%-10s %s: %9.0f passes/s  (%llu passes in %.2f s wall, %.2f s bench)\n", what,
              live ? "live" : "fast", static_cast<double>(total.passes) / total.wall_s,
              static_cast<unsigned long long>(total.passes), total.wall_s, total.bench_s);
}

}  // namespace

// --display: one run with the terminal attached. --compare: slices with and without the
// terminal attached, alternating, so load from elsewhere on the machine hits both alike.
int main(int argc, char** argv) {
  bool display = false;
  bool compare = false;
  bool live = false;
  double seconds = 3.0;
  int slices = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--display") == 0) {
      display = true;
    } else if (std::strcmp(argv[i], "--compare") == 0) {
      compare = true;
    } else if (std::strcmp(argv[i], "--live") == 0) {
      live = true;
    } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      seconds = std::atof(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--slices=", 9) == 0) {
      slices = std::max(2, std::atoi(argv[i] + 9));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--display | --compare [--slices=N]] [--live] [--seconds=N]\n",
                   argv[0]);
      return 2;
    }
  }

  std::unique_ptr<station::Terminal> terminal;
  if (display || compare) {
    std::string why;
    terminal = station::Terminal::open(why);
    if (!terminal) {
      std::fprintf(stderr, "cospoll_display: the display needs a terminal: %s\n", why.c_str());
      return 2;
    }
  }
  Slice with, without;
  const double cpu_before = cpu_seconds();
  if (compare) {
    for (int i = 0; i < slices; ++i) {
      const bool attached = i % 2 == 0;
      const Slice slice = run_slice(attached ? terminal.get() : nullptr, live, seconds / slices);
      Slice& total = attached ? with : without;
      total.passes += slice.passes;
      total.wall_s += slice.wall_s;
      total.bench_s += slice.bench_s;
    }
  } else {
    (display ? with : without) = run_slice(terminal.get(), live, seconds);
  }
  const double cpu = cpu_seconds() - cpu_before;
  if (terminal) {
    station::Screen last;
    terminal->restore(last);
  }
  if (with.passes) print("display", live, with);
  if (without.passes) print("no-display", live, without);
  if (with.passes && without.passes) {
    std::printf("ratio %s: %.3f\n", live ? "live" : "fast",
                (static_cast<double>(with.passes) / with.wall_s) /
                    (static_cast<double>(without.passes) / without.wall_s));
  }
  std::printf("CPU %.2f s of %.2f s wall\n", cpu, with.wall_s + without.wall_s);
  return 0;
}
