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
};

}  // namespace station
