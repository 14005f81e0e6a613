// SPDX-License-Identifier: GPL-2.0-or-later
// A level delayed, as an input follows its relay a response time later: each level sent arrives
// its delay after it was sent, every one of them (a relay that flips back before its input
// followed gives the input the same short pulse, late). The levels on their way wait here in the
// order they arrive behind the line's one timer. Each keeps the order it took from the clock when
// it was sent, so levels due at one moment arrive in the order sent, on this line and among the
// other timers alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "station/clock.h"
#include "station/timer.h"

namespace sim {

class DelayLine {
 public:
  // What the levels arrive at: the lines of a device tell it by number.
  class Output {
   public:
    virtual void arrived(int line, bool level) = 0;

   protected:
    ~Output() = default;
  };

  DelayLine(station::BenchClock& clock, Output& output, int line);
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

  // `level` arrives `delay_ns` from now.
  void send(bool level, std::uint64_t delay_ns) {
    const Edge edge{clock_.now_ns() + delay_ns, clock_.take_order(), level};
    // Mostly the delay is the one the levels before it had, and it goes last.
    if (on_the_way() == 0 || !earlier(edge, edges_.back())) {
      edges_.push_back(edge);
      if (on_the_way() == 1) timer_.arm_at(edge.at_ns, edge.order);
    } else {
      send_earlier(edge);
    }
  }
  // Levels sent that have not arrived yet.
  std::size_t on_the_way() const { return edges_.size() - first_; }

 private:
  struct Edge {
    std::uint64_t at_ns;
    std::uint64_t order;
    bool level;
  };
  static bool earlier(const Edge& a, const Edge& b) {
    return a.at_ns != b.at_ns ? a.at_ns < b.at_ns : a.order < b.order;
  }
  // A shorter delay than those before it: the edge goes in among them.
  void send_earlier(const Edge& edge);
  void arrive();

  station::BenchClock& clock_;
  Output& output_;
  int line_;
  // The levels on their way from edges_[first_] on, earliest first; what arrived is cleared
  // once it is the bigger part, so the list stays near its working size.
  std::vector<Edge> edges_;
  std::size_t first_ = 0;
  station::Timer timer_;  // last: cancelled before anything else goes
};

}  // namespace sim
