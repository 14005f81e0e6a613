// SPDX-License-Identifier: GPL-2.0-or-later
// Text shown beside the PC's screen where the terminal has room: the simulated bench, live.
#pragma once

#include <string>
#include <vector>

namespace station {

class PanelSource {
 public:
  virtual ~PanelSource() = default;
  // The panel as it stands now, one string per row from the top; a display cuts what does not fit.
  virtual std::vector<std::string> panel_lines() const = 0;
};

}  // namespace station
