// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/delay_line.h"

#include <algorithm>

namespace sim {

// Holds the levels in transit behind one timer, which is set for the edge at first_: a send behind
// others leaves it alone, and each arrival sets it for the next.
DelayLine::DelayLine(station::BenchClock& clock, Output& output, int line)
    : clock_(clock), output_(output), line_(line), timer_(clock, [this] { arrive(); }) {}

void DelayLine::send_earlier(const Edge& edge) {
  const auto first = edges_.begin() + static_cast<std::ptrdiff_t>(first_);
  const auto place = edges_.insert(std::upper_bound(first, edges_.end(), edge, earlier), edge);
  if (place == edges_.begin() + static_cast<std::ptrdiff_t>(first_))
    timer_.arm_at(edge.at_ns, edge.order);
}

void DelayLine::arrive() {
  const bool level = edges_[first_].level;
  if (++first_ == edges_.size()) {
    edges_.clear();
    first_ = 0;
  } else {
    // With 1024 of 2000 edges arrived, the 976 left move to the front.
    if (first_ >= 1024 && first_ * 2 >= edges_.size()) {
      edges_.erase(edges_.begin(), edges_.begin() + static_cast<std::ptrdiff_t>(first_));
      first_ = 0;
    }
    const Edge& next = edges_[first_];
    timer_.arm_at(next.at_ns, next.order);
  }
  // Last, so an output that calls send() finds list and timer settled.
  output_.arrived(line_, level);
}

}  // namespace sim
