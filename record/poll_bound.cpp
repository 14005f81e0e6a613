// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/poll_bound.h"

namespace record {

bool PassBound::reached(std::uint64_t now_ns) {
  if (reached_) return true;
  const std::uint64_t passes_done = asked_++;
  if (passes_done < passes_ && now_ns < bench_ns_) return false;
  reach(passes_done >= passes_ ? "passes-reached" : "seconds-reached");
  return true;
}

void PassBound::reach(const char* reason) {
  reason_ = reason;
  reached_ = true;
}

}  // namespace record
