// SPDX-License-Identifier: GPL-2.0-or-later
// Sees what a program does at the station, for the records of a run (report, waveform): the
// interrupt request lines and the interrupts taken, besides the console. Port accesses are seen
// through taps on the bus (PortBus::tap).
#pragma once

#include <cstdint>

#include "station/ports.h"

namespace station {

class StationObserver {
 public:
  virtual ~StationObserver() = default;
  // The level of an interrupt request line at the 8259s' inputs.
  virtual void irq_line(int /*line*/, bool /*level*/, std::uint64_t /*now_ns*/) {}
  virtual void interrupt_taken(std::uint8_t /*vector*/, std::uint64_t /*now_ns*/) {}
};

// Ends a polling loop by itself: asked at every kbhit, before the keyboard. Once it answers true
// the loop sees a key that is not there (so none is left for the shell); while one is set, a closed
// key source does not end the run, the bound does.
class PollBound {
 public:
  virtual ~PollBound() = default;
  virtual bool reached(std::uint64_t now_ns) = 0;

  // Whether the bound is known not to be reached at this ask, answered inline (a pass's ask costs
  // a count and a comparison, not a call); when false, reached() answers. Counts the ask.
  bool surely_not_yet(std::uint64_t now_ns) {
    if (asks_left_ == 0 || now_ns >= until_ns_) return false;
    --asks_left_;
    return true;
  }

 protected:
  // The next `asks` asks before `until_ns` are answered false by surely_not_yet; a bound whose
  // reached() is also asked directly asks surely_not_yet first there.
  void not_before(std::uint64_t asks, std::uint64_t until_ns) {
    asks_left_ = asks;
    until_ns_ = until_ns;
  }
  bool asks_left() const { return asks_left_ > 0; }

 private:
  std::uint64_t asks_left_ = 0;
  std::uint64_t until_ns_ = 0;
};

}  // namespace station
