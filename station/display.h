// SPDX-License-Identifier: GPL-2.0-or-later
// What shows the screen model to a person: the terminal, or nothing (tests, CI).
#pragma once

namespace station {

class PanelSource;
class Screen;

class Display {
 public:
  virtual ~Display() = default;
  // Brings what the person sees up to date with the screen.
  virtual void present(const Screen& screen) = 0;
  // Gives the terminal back as it was found, leaving the last screen visible.
  virtual void restore(const Screen& screen) = 0;
  // Something to show beside the screen when there is room (nullptr: nothing).
  virtual void set_panel(const PanelSource* /*panel*/) {}
};

}  // namespace station
