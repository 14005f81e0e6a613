// Runs the benchmarks of a program, then prints each figure beside its anchor measured in the
// same run, so a loaded machine slows both alike and the ratio still holds.
#pragma once

#include <string>
#include <vector>

namespace perf {

struct AnchorRatio {
  std::string figure;   // benchmark name, or the start of it
  std::string anchor;   // the same for the anchor
  std::string counter;  // a user counter; empty: real time per iteration
};

// With --benchmark_repetitions=N the median of the repetitions is compared.
int run_with_anchors(int argc, char** argv, const std::vector<AnchorRatio>& ratios);

}  // namespace perf
