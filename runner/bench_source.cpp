// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/bench_source.h"

namespace runner {

// Turns the parsed options into one source and its pace; a replay file outranks --sim, and the
// board returns early, so --fast cannot alter its wall pace.
BenchChoice choose_bench_source(const Options& options) {
  const BenchSource source = options.replay_file ? BenchSource::replay
                             : options.sim       ? BenchSource::simulated
                                                 : BenchSource::board;
  if (source == BenchSource::board) return {source, station::Pace::wall};
  return {source, options.fast ? station::Pace::fast : station::Pace::live};
}

}  // namespace runner
