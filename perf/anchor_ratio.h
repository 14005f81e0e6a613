// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the benchmarks of a program, then prints each figure beside its anchor measured in the
// same run, so a loaded machine slows both alike and the ratio still holds.
#pragma once

#include <string>
#include <vector>

namespace perf {

struct AnchorRatio {
  std::string figure;  // benchmark name, or the start of it
  std::string anchor;  // the same for the anchor
  // A user counter; empty: CPU time per iteration (on a loaded machine the wall time of a
  // short benchmark is mostly other processes').
  std::string counter;
};

// With --benchmark_repetitions=N the median of the repetitions is compared.
int run_with_anchors(int argc, char** argv, const std::vector<AnchorRatio>& ratios);

}  // namespace perf
