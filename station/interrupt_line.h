// SPDX-License-Identifier: GPL-2.0-or-later
// A device's interrupt output. The bench wires it to the PC's 8259s; the device's jumper selects
// which input it drives (or none). The device only sets the line's level.
#pragma once

#include <optional>

#include "station/pic.h"

namespace station {

class InterruptLine {
 public:
  InterruptLine() = default;
  // The input it drove goes low: a card pulled out drives nothing.
  ~InterruptLine();
  InterruptLine(const InterruptLine&) = delete;
  InterruptLine& operator=(const InterruptLine&) = delete;

  // Wires the line to the controllers; the selected input takes the line's level.
  void wire_to(VirtualPic& pic);
  // The jumper: the input left goes low, the new one takes the line's level.
  void select(std::optional<int> input);
  // Drives the selected input when the level changes (mostly it does not: inline).
  void set(bool level) {
    if (level == level_) return;
    level_ = level;
    drive(level_);
  }

  bool level() const { return level_; }
  std::optional<int> input() const { return input_; }

 private:
  void drive(bool level) const {
    if (pic_ && input_) pic_->set_irq(*input_, level);
  }

  VirtualPic* pic_ = nullptr;
  std::optional<int> input_;
  bool level_ = false;
};

}  // namespace station
