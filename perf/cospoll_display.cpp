// SPDX-License-Identifier: GPL-2.0-or-later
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

#include "perf/cospoll_run.h"
#include "station/screen.h"
#include "station/terminal.h"

namespace {

struct Slice {
  std::uint64_t passes = 0;
  double wall_s = 0;
  double bench_s = 0;
};

// One run of cospoll for `seconds` of wall time, the terminal attached or not.
Slice run_slice(station::Terminal* terminal, bool live, double seconds) {
  perf::CospollOptions options;
  options.live = live;
  options.seconds = seconds;
  if (terminal) {
    options.display = terminal;
    options.keys = terminal->key_source();
  }
  const auto run = perf::run_cospoll(std::move(options));
  return {run.passes, run.wall_s, run.bench_s};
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
    auto opened = station::Terminal::open();
    if (!opened || !*opened) {
      std::fprintf(stderr, "cospoll_display: the display needs a terminal: %s\n",
                   opened.why().c_str());
      return 2;
    }
    terminal = std::move(*opened);
  }
  Slice with, without;
  const double cpu_before = perf::cpu_seconds();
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
  const double cpu = perf::cpu_seconds() - cpu_before;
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
