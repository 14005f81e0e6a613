// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupts from outside the station: the real board's, through a kernel driver.
#pragma once

#include "station/pic.h"

namespace station {

// The station looks at its sources at instruction boundaries, and its wall-clock waits (delay,
// key waits) wake as soon as a source's descriptor becomes readable, so an event is taken within
// microseconds of its arrival however the program is waiting.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // Readable while the source has events to deliver.
  virtual int fd() const = 0;
  // Takes the events that have come in, without waiting, and drives the lines they stand for.
  virtual void deliver(VirtualPic& pic) = 0;
  // Sees what the handlers have done since (a source re-arms once its line has been served).
  virtual void settle(const VirtualPic& /*pic*/) {}
};

}  // namespace station
