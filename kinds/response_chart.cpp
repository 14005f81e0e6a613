// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/response_chart.h"

#include <algorithm>
#include <cmath>

#include "output/html_page.h"

namespace kinds {

namespace html = output::html;

namespace {

using G = ResponseChartGeometry;

// Rounds a coordinate to a tenth of a pixel.
std::string px(double value) {
  return html::fixed(value, 1);
}

// A count the 16-bit counter wrapped: the input never followed its relay.
bool wrapped(int count) {
  return count < 0;
}

// Takes decades 0 to 5 without a check; a larger kDecades needs another label here, because the
// grid loop asks for every decade up to and including it.
std::string decade_label(int decade) {
  static constexpr const char* kLabels[] = {"1", "10", "100", "1k", "10k", "100k"};
  return kLabels[decade];
}

// Builds the chart's text description by sorting channels into two lists, wrapped and marked;
// channels in neither are only part of the total. A marked channel reads like "channel 3 LOW:
// filters 40, band 50 to 200".
std::string reader_text(const std::vector<ResponseChannel>& channels) {
  std::string marked;
  std::string never;
  for (const auto& channel : channels) {
    const std::string number = std::to_string(channel.channel);
    // The wrapped test comes first, so a channel with a negative count is listed as wrapped even
    // if it also has a mark, and its band is not quoted.
    if (wrapped(channel.no_filters) || wrapped(channel.filters)) {
      never += (never.empty() ? "" : ", ") + number;
    } else if (!channel.mark.empty()) {
      marked += (marked.empty() ? "" : "; ") + std::string("channel ") + number + " " +
                channel.mark + ": filters " + std::to_string(channel.filters) + ", band " +
                html::fixed(channel.low_limit, 0) + " to " + html::fixed(channel.high_limit, 0);
    }
  }
  std::string text = std::to_string(channels.size()) + " channels.";
  text += marked.empty() ? " No channel is out of its band." : " Out of band: " + marked + ".";
  if (!never.empty()) text += " Count wrapped, input never followed: channel " + never + ".";
  return text;
}

}  // namespace

// Each decade takes a fifth of the plot's height, 44 pixels, and SVG's y grows downwards. A count
// of 1 gives 246, the floor; 100 gives 26 + 220 * (1 - 2/5) = 158; 100000 gives 26, the top, and
// larger counts stay there. The test for 1 keeps zero and negative counts away from log10.
double ResponseChartGeometry::y(double count) {
  const double decades = count >= 1 ? std::min(std::log10(count), double{kDecades}) : 0;
  return kTop + kPlotHeight * (1 - decades / kDecades);
}

// The half step moves from a column's left edge to its centre: with 16 channels a column is 40
// pixels wide, so index 0 lies at 78 and index 15 at 678. The max keeps zero channels from
// dividing by zero.
double ResponseChartGeometry::x(int index, int channels) {
  return kLeft + (index + 0.5) * kPlotWidth / std::max(channels, 1);
}

// Later shapes cover earlier ones, so the order is frame, grid, then per channel the hatching or
// band, its dots and its labels. With no channels the frame and axes still come out. The ids are
// fixed, so a page can hold one such chart without ids clashing.
std::string response_chart_svg(const std::vector<ResponseChannel>& channels) {
  const int count = static_cast<int>(channels.size());
  const double column = static_cast<double>(G::kPlotWidth) / std::max(count, 1);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(G::kWidth) + "\" height=\"" + std::to_string(G::kHeight) +
                    "\" viewBox=\"0 0 " + std::to_string(G::kWidth) + " " +
                    std::to_string(G::kHeight) +
                    "\" role=\"img\" aria-labelledby=\"rt-title rt-desc\" "
                    "font-family=\"DejaVu Sans, sans-serif\" font-size=\"11\">\n";
  svg +=
      "<title id=\"rt-title\">Response time per channel: both averages, logarithmic axis</title>\n";
  svg += "<desc id=\"rt-desc\">" + html::text(reader_text(channels)) + "</desc>\n";
  // The hatching is a 6-pixel tile turned by 45 degrees. The wrapped columns below refer to it by
  // its id, so both places must change together.
  svg +=
      "<defs><pattern id=\"wrapped\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
      "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#fde9cf\"/>"
      "<rect width=\"2\" height=\"6\" fill=\"#e08a1e\"/></pattern></defs>\n";
  svg += "<rect x=\"" + std::to_string(G::kLeft) + "\" y=\"" + std::to_string(G::kTop) +
         "\" width=\"" + std::to_string(G::kPlotWidth) + "\" height=\"" +
         std::to_string(G::kPlotHeight) + "\" fill=\"" + G::kPlotFill + "\" stroke=\"#9aa0a6\"/>\n";
  for (int decade = 0; decade <= G::kDecades; ++decade) {
    // The grid lines go through the same y as the dots, so a dot for a count of 1000 lies exactly
    // on the 1k line.
    const std::string y = px(G::y(std::pow(10.0, decade)));
    svg += "<line x1=\"" + std::to_string(G::kLeft) + "\" x2=\"" +
           std::to_string(G::kLeft + G::kPlotWidth) + "\" y1=\"" + y + "\" y2=\"" + y +
           "\" stroke=\"#d5d9df\"/>";
    // An SVG text's y is its baseline; 4 pixels down brings the 11-pixel label about level with
    // its line.
    svg += "<text x=\"" + std::to_string(G::kLeft - 6) + "\" y=\"" +
           px(G::y(std::pow(10.0, decade)) + 4) + "\" text-anchor=\"end\">" + decade_label(decade) +
           "</text>\n";
  }
  // The rotation turns about the text's own anchor, 14 and 136, so the label stays halfway up the
  // plot; another centre would swing it away.
  svg += "<text x=\"14\" y=\"" + px(G::kTop + G::kPlotHeight / 2.0) +
         "\" transform=\"rotate(-90 14 " + px(G::kTop + G::kPlotHeight / 2.0) +
         ")\" text-anchor=\"middle\">loop count (average of 5)</text>\n";
  for (int i = 0; i < count; ++i) {
    const ResponseChannel& channel = channels[static_cast<std::size_t>(i)];
    const double cx = G::x(i, count);
    const std::string name = "channel " + std::to_string(channel.channel);
    // The group carries the channel's number, not its index, so a column can be found by channel
    // even when rows are absent or out of order.
    svg += "<g class=\"channel\" data-channel=\"" + std::to_string(channel.channel) + "\">";
    // One wrapped count is enough to hatch the column over its full height in place of the band.
    // If the other count did not wrap, its dot is still drawn on top.
    if (wrapped(channel.no_filters) || wrapped(channel.filters)) {
      svg += "<rect x=\"" + px(cx - column * 0.4) + "\" y=\"" + std::to_string(G::kTop) +
             "\" width=\"" + px(column * 0.8) + "\" height=\"" + std::to_string(G::kPlotHeight) +
             "\" fill=\"url(#wrapped)\"><title>" + name +
             ": count wrapped, the input never followed</title></rect>";
      svg += "<text x=\"" + px(cx) + "\" y=\"" + std::to_string(G::kTop - 8) +
             "\" text-anchor=\"middle\" fill=\"#8a4b00\" font-weight=\"bold\">wrap</text>";
    } else if (channel.low_limit > 0) {
      // The high limit gives the smaller y and so the rectangle's top: a band of 50 to 200 runs
      // from 144.8 down to 171.2. A band whose low limit is 0, as for a count of 0, is not drawn.
      const double top = G::y(channel.high_limit), bottom = G::y(channel.low_limit);
      // The height is at least one pixel, so a band stays visible when its limits coincide or both
      // lie beyond the top of the axis.
      svg += "<rect class=\"band\" x=\"" + px(cx - column * 0.36) + "\" y=\"" + px(top) +
             "\" width=\"" + px(column * 0.72) + "\" height=\"" + px(std::max(bottom - top, 1.0)) +
             "\" fill=\"" + G::kBandFill + "\" stroke=\"#5a9a5e\"><title>" + name + ": accepted " +
             html::fixed(channel.low_limit, 0) + " to " + html::fixed(channel.high_limit, 0) +
             "</title></rect>";
    }
    // The two dots sit 0.18 of a column left and right of the centre, so equal counts do not hide
    // each other and both stay within the band's width of 0.72.
    if (!wrapped(channel.no_filters)) {
      svg += "<circle cx=\"" + px(cx - column * 0.18) + "\" cy=\"" + px(G::y(channel.no_filters)) +
             "\" r=\"4\" fill=\"" + G::kNoFiltersFill + "\"><title>" + name + ": no filters " +
             std::to_string(channel.no_filters) + "</title></circle>";
    }
    if (!wrapped(channel.filters)) {
      // The mark recorded from the screen decides colour and size; the count is not compared with
      // the band again here.
      const bool marked = !channel.mark.empty();
      svg += "<circle class=\"filters" + std::string(marked ? " marked" : "") + "\" cx=\"" +
             px(cx + column * 0.18) + "\" cy=\"" + px(G::y(channel.filters)) + "\" r=\"" +
             (marked ? "6" : "5") + "\" fill=\"" + (marked ? G::kMarkedFill : G::kInBandFill) +
             "\"><title>" + name + ": filters " + std::to_string(channel.filters) +
             (marked ? " " + channel.mark : "") + "</title></circle>";
      if (marked) {
        svg += "<text class=\"mark\" x=\"" + px(cx) + "\" y=\"" + std::to_string(G::kTop - 8) +
               "\" text-anchor=\"middle\" fill=\"#b3261e\" font-weight=\"bold\">" + channel.mark +
               "</text>";
      }
    }
    // The channel number is 15 pixels under the floor, at 261, and the axis caption at 280; both
    // need the 46 pixels that kHeight leaves below the plot.
    svg += "<text x=\"" + px(cx) + "\" y=\"" + std::to_string(G::kTop + G::kPlotHeight + 15) +
           "\" text-anchor=\"middle\">" + std::to_string(channel.channel) + "</text></g>\n";
  }
  svg += "<text x=\"" + px(G::kLeft + G::kPlotWidth / 2.0) + "\" y=\"" +
         std::to_string(G::kTop + G::kPlotHeight + 34) +
         "\" text-anchor=\"middle\">channel</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace kinds
