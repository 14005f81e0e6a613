// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/poll_bound.h"

namespace record {

// Ends the poll loop once a bound is met; the first reason found stays, so later asks also return
// true.
bool PassBound::reached(std::uint64_t now_ns) {
  if (!reason_.empty()) return true;
  // Counts earlier asks: with 3 passes the asks see 0, 1, 2, 3 and the fourth ends the loop.
  const std::uint64_t passes_done = asked_++;
  if (passes_ && passes_done >= *passes_) {
    reason_ = "passes-reached";
  } else if (bench_ns_ && now_ns >= *bench_ns_) {
    reason_ = "seconds-reached";
  }
  return !reason_.empty();
}

}  // namespace record
