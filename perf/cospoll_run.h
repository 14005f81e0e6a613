// SPDX-License-Identifier: GPL-2.0-or-later
// One run of cospoll on the healthy Quarn-16 bench for the benchmarks: ended by a key after a
// wall-clock time or a number of passes, with what it cost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "station/display.h"
#include "station/keyboard.h"

namespace perf {

struct CospollOptions {
  bool live = false;
  // The anchor of live pacing: the fast clock, and the run sleeps (clock_nanosleep) whenever
  // bench time is a millisecond ahead of the wall, until the wall has caught up.
  bool plain_sleep_pacer = false;
  double seconds = 1.0;      // wall time until the ending key
  std::uint64_t passes = 0;  // when not 0: the ending key after this many passes instead
  station::Display* display = nullptr;
  std::unique_ptr<station::KeySource> keys;  // keys typed meanwhile (the terminal's), or none
  std::FILE* trace = nullptr;                // the port trace streams here when set
  bool trace_follows_wall = false;           // its repeats collapse across wall-clock gaps
};

struct CospollResult {
  std::uint64_t passes = 0;
  double wall_s = 0;
  double bench_s = 0;
  double cpu_s = 0;  // user and system time of the process during the run
};

CospollResult run_cospoll(CospollOptions options);

// User and system time of this process so far.
double cpu_seconds();

}  // namespace perf
