// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/interrupt_line.h"

namespace station {

// Changing the controller or the input lowers the old input before the new one takes the level.
InterruptLine::~InterruptLine() {
  drive(false);
}

void InterruptLine::wire_to(VirtualPic& pic) {
  drive(false);
  pic_ = &pic;
  drive(level_);
}

void InterruptLine::select(std::optional<int> input) {
  drive(false);
  input_ = input;
  drive(level_);
}

}  // namespace station
