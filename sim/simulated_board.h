// SPDX-License-Identifier: GPL-2.0-or-later
// What the bench needs of the board under test, whichever it is.
#pragma once

#include <string>
#include <vector>

#include "station/pic.h"
#include "station/ports.h"

namespace sim {

class SimulatedBoard : public station::PortDevice {
 public:
  // Claims the board's registers on the bus until the board goes (the bus must outlive it).
  virtual void attach(station::PortBus& bus) = 0;
  // What a person at the bench sees of the board now: its settings, wiring, lamps and faults.
  // `pic` shows whether the line the board's interrupt jumper selects is masked.
  virtual std::vector<std::string> panel_lines(const station::VirtualPic& pic) const = 0;
};

}  // namespace sim
