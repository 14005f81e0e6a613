// SPDX-License-Identifier: GPL-2.0-or-later
// The response-time test as a picture: per channel both averages on one logarithmic axis, the
// accepted band of the filtered average, its LOW or HIGH mark, and a count that wrapped (the input
// never followed) drawn as such instead of as a negative number.
#pragma once

#include <string>
#include <vector>

#include "kinds/response_time.h"

namespace kinds {

// Where the chart draws, in CSS pixels of its SVG, so that a check of a rendered page can find
// the channel's marks: the plot's frame is filled with kPlotFill, the bands with kBandFill, an
// average with kInBandFill in its band and kMarkedFill when the channel is marked.
struct ResponseChartGeometry {
  static constexpr int kLeft = 58, kTop = 26, kPlotHeight = 220, kPlotWidth = 640;
  static constexpr int kWidth = kLeft + kPlotWidth + 14, kHeight = kTop + kPlotHeight + 46;
  static constexpr int kDecades = 5;  // 1 to 100000: every count a 16-bit counter can average
  static constexpr const char* kPlotFill = "#f4f6fa";
  static constexpr const char* kBandFill = "#c9e7cc";
  static constexpr const char* kInBandFill = "#1f5fbf";
  static constexpr const char* kNoFiltersFill = "#707784";
  static constexpr const char* kMarkedFill = "#e00000";

  // The average's height in the SVG (a count under 1 sits on the axis' floor).
  static double y(double count);
  // The centre of channel `index`'s column when `channels` share the plot.
  static double x(int index, int channels);
};

// The chart's SVG, with a title and a text for a screen reader.
std::string response_chart_svg(const std::vector<ResponseChannel>& channels);

}  // namespace kinds
