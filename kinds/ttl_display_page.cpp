// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>

#include "kinds/page.h"
#include "kinds/page_figures.h"
#include "output/html_page.h"

namespace kinds {

namespace html = output::html;

namespace {

// relaytest16 addresses the Tervo-16, which decodes no TTL register: there every sample reads
// FF, the open bus. A Tervo-8 under relaytest16 has the register, and its samples show it.
bool ttl_register_answered(const TtlDisplay& result, const PageContext& page) {
  // Under another program FF is taken as a real reading.
  if (page.program != "relaytest16") return true;
  for (const auto& value : result.values)
    if (value != "FF") return true;
  // Here the list holds nothing but FF, or is empty. No values is not the same as FF values, so an
  // empty list counts as answered and section() reports it in the ordinary way.
  return result.values.empty();
}

}  // namespace

std::string ttl_lanes_svg(const TtlDisplay& result, const Test& test) {
  // The plot is 560 - 44 - 12 = 504 units wide; the 44 on the left hold the lane names.
  constexpr int kLeft = 44, kTop = 10, kLane = 24, kWidth = 560, kPlot = kWidth - kLeft - 12;
  const int height = kTop + 8 * kLane + 30;
  const double start = static_cast<double>(test.started_ns);
  // At least 1 ns, so that a test which ended when it started does not make x() divide by zero.
  const double span = std::max(static_cast<double>(test.ended_ns) - start, 1.0);
  const auto x = [&](std::uint64_t ns) {
    // A time outside the test is drawn at the nearer edge; a time halfway through it gives 44 +
    // 504 * 0.5 = 296.
    return kLeft + kPlot * std::clamp((static_cast<double>(ns) - start) / span, 0.0, 1.0);
  };
  std::string description = "Values as they changed:";
  // The description stops at twenty values; the table in section() lists all that were kept.
  for (std::size_t i = 0; i < result.values.size() && i < 20; ++i)
    description += " " + html::text(result.values[i]);
  if (result.values.size() > 20) description += " and more";
  std::string svg =
      svg_open(kWidth, height, "ttl", "TTL inputs over bench time", description + ".");
  for (int bit = 7; bit >= 0; --bit) {
    const int lane = 7 - bit;
    // Bit 7 has the top lane, high at 14 and low at 30; bit 0 has the bottom one, at 182 and 198.
    // The 4 units at each side keep neighbouring traces apart.
    const double high = kTop + lane * kLane + 4, low = kTop + (lane + 1) * kLane - 4;
    svg += "<text x=\"6\" y=\"" + px(low) + "\">ttl" + std::to_string(bit) + "</text>";
    std::string points;
    for (std::size_t i = 0; i < result.values.size(); ++i) {
      const unsigned value = static_cast<unsigned>(std::stoul(result.values[i], nullptr, 16));
      const double level = (value >> bit) & 1 ? high : low;
      // Each value gives two points at one level, from its own read to the next value's. The next
      // pair starts at the same x, which draws the upright edge. A value without a time starts at
      // the left edge, and the last one runs on to the right edge.
      const double from = i < result.value_ns.size() ? x(result.value_ns[i]) : kLeft;
      const double to = i + 1 < result.value_ns.size() ? x(result.value_ns[i + 1]) : kLeft + kPlot;
      points += px(from) + "," + px(level) + " " + px(to) + "," + px(level) + " ";
    }
    // The lane's base line comes before the trace, so the trace is painted over it.
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kPlot) +
           "\" y1=\"" + px(low) + "\" y2=\"" + px(low) + "\" stroke=\"#d5d9df\"/>";
    svg +=
        "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" points=\"" + points + "\"/>";
    // A dot where each value was first read, so that a value read once still shows.
    for (std::size_t i = 0; i < result.values.size() && i < result.value_ns.size(); ++i) {
      const unsigned value = static_cast<unsigned>(std::stoul(result.values[i], nullptr, 16));
      svg += "<circle cx=\"" + px(x(result.value_ns[i])) + "\" cy=\"" +
             px((value >> bit) & 1 ? high : low) + "\" r=\"3\" fill=\"#1f5fbf\"/>";
    }
    svg += "\n";
  }
  const int axis = kTop + 8 * kLane + 14;
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(axis) + "\">" +
         html::bench_seconds(test.started_ns) + "</text><text x=\"" +
         std::to_string(kLeft + kPlot) + "\" y=\"" + std::to_string(axis) +
         "\" text-anchor=\"end\">" + html::bench_seconds(test.ended_ns) + "</text>\n</svg>\n";
  return svg;
}

std::string section(const TtlDisplay& result, const Test& test, const PageContext& page) {
  const bool register_answered = ttl_register_answered(result, page);
  std::string out = open_section(test);
  if (!register_answered) {
    return out + "<p id=\"ttl-none\">" +
           (result.samples == 1 ? std::string("Its one sample")
                                : "All " + std::to_string(result.samples) + " samples") +
           " read FF. The Tervo-16 has no TTL input register (the display's heading "
           "names the Tervo-8 alone): at its address nothing answers and the bus reads FF, so on "
           "a Tervo-16 the samples say nothing of the board and no lanes are drawn. On a Tervo-8 "
           "FF is its eight TTL inputs high.</p>\n</section>\n";
  }
  // A value that comes back counts again: FF, FE, FF is three, because recording compares a sample
  // only with the one before it.
  out += "<p>" + std::to_string(result.samples) + " samples of the eight TTL inputs, " +
         std::to_string(result.values.size()) + " different value" +
         (result.values.size() == 1 ? "" : "s") + " in a row.</p>\n";
  // Without values there is nothing to draw, but the section must still be closed.
  if (result.values.empty()) return out + "</section>\n";
  out += "<div class=\"figure\">\n" + ttl_lanes_svg(result, test);
  out +=
      "<table id=\"ttl-values\"><caption>The values as they changed</caption><tr><th>#</th>"
      "<th>Bench time</th><th>Hex</th><th>Bits 7 to 0</th></tr>\n";
  for (std::size_t i = 0; i < result.values.size(); ++i) {
    const unsigned value = static_cast<unsigned>(std::stoul(result.values[i], nullptr, 16));
    std::string bits;
    // Bit 7 comes first, matching the lanes from the top down: A5 gives 10100101.
    for (int bit = 7; bit >= 0; --bit) bits += (value >> bit) & 1 ? '1' : '0';
    // Rows count from 1; a value with no time keeps its row, with an empty time cell.
    out += "<tr><td>" + std::to_string(i + 1) + "</td><td>" +
           (i < result.value_ns.size() ? html::bench_seconds(result.value_ns[i]) : "") +
           "</td><td>" + html::text(result.values[i]) + "</td><td>" + bits + "</td></tr>\n";
  }
  out += "</table>\n</div>\n";
  if (result.values_truncated)
    out += "<p class=\"note\">Only the first " + std::to_string(result.values.size()) +
           " values are kept.</p>\n";
  return out + "</section>\n";
}

}  // namespace kinds
