// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_page_figures.h"

#include <algorithm>

#include "output/html_page.h"

namespace record {

namespace html = output::html;

namespace {

// Draws a test's figures as SVG text and reduces the change-of-state tally to a few table rows.
// Both drawing functions work alike: they fix the plot's size, map record values to coordinates
// with small lambdas, open the drawing through svg_open, append shapes from back to front and
// close it themselves. Coordinates worked out as fractions are written with one decimal. The
// functions only read the test record and keep no state between calls.
std::string px(double value) {
  return html::fixed(value, 1);
}

// Leaves the svg element open for the caller to close. The id is the prefix of the title and desc
// ids that aria-labelledby points to, so figures on one page need different ids. Title and
// description go in as they are and must be escaped already.
std::string svg_open(int width, int height, const std::string& id, const std::string& title,
                     const std::string& description) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\" role=\"img\" aria-labelledby=\"" + id + "-title " + id +
         "-desc\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"11\">\n<title id=\"" + id +
         "-title\">" + title + "</title>\n<desc id=\"" + id + "-desc\">" + description +
         "</desc>\n";
}

// Indexed by check number less one; a check's line and its label take the same entry.
constexpr const char* kCheckColours[4] = {"#b3261e", "#1f5fbf", "#8a6100", "#2e7d32"};

}  // namespace

std::string ttl_lanes_svg(const TestRecord& test) {
  constexpr int kLeft = 44, kTop = 10, kLane = 24, kWidth = 560, kPlot = kWidth - kLeft - 12;
  const int height = kTop + 8 * kLane + 30;
  const double start = static_cast<double>(test.started_ns);
  // The subtraction is done in double, so an end before the start gives a negative number, not a
  // huge unsigned one. The floor of 1 then keeps x() from dividing by zero.
  const double span = std::max(static_cast<double>(test.ended_ns) - start, 1.0);
  // Times outside the test are held at the plot's edges. With a start of 1000 and an end of 3000,
  // time 1500 is a quarter of the way: 44 + 504 * 0.25 = 170.
  const auto x = [&](std::uint64_t ns) {
    return kLeft + kPlot * std::clamp((static_cast<double>(ns) - start) / span, 0.0, 1.0);
  };
  std::string description = "Values as they changed:";
  for (std::size_t i = 0; i < test.values.size() && i < 20; ++i)
    description += " " + html::text(test.values[i]);
  if (test.values.size() > 20) description += " and more";
  std::string svg =
      svg_open(kWidth, height, "ttl", "TTL inputs over bench time", description + ".");
  for (int bit = 7; bit >= 0; --bit) {
    const int lane = 7 - bit;
    // SVG's y grows downwards, so high is the smaller number. Bit 7 has the top lane, with high at
    // 14 and low at 30; the 4 units on either side keep neighbouring lanes apart.
    const double high = kTop + lane * kLane + 4, low = kTop + (lane + 1) * kLane - 4;
    svg += "<text x=\"6\" y=\"" + px(low) + "\">ttl" + std::to_string(bit) + "</text>";
    std::string points;
    for (std::size_t i = 0; i < test.values.size(); ++i) {
      // Values are hex text; std::stoul throws if one does not start with a number.
      const unsigned value = static_cast<unsigned>(std::stoul(test.values[i], nullptr, 16));
      const double level = (value >> bit) & 1 ? high : low;
      // Each value gives two points at one level, from its own time to the next value's, and the
      // last runs to the right edge. The next value starts at the same x, so the polyline draws
      // the change as an upright edge.
      const double from = i < test.value_ns.size() ? x(test.value_ns[i]) : kLeft;
      const double to = i + 1 < test.value_ns.size() ? x(test.value_ns[i + 1]) : kLeft + kPlot;
      points += px(from) + "," + px(level) + " " + px(to) + "," + px(level) + " ";
    }
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kPlot) +
           "\" y1=\"" + px(low) + "\" y2=\"" + px(low) + "\" stroke=\"#d5d9df\"/>";
    svg +=
        "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\" points=\"" + points + "\"/>";
    // A dot where each value was first read, so that a value read once still shows.
    for (std::size_t i = 0; i < test.values.size() && i < test.value_ns.size(); ++i) {
      const unsigned value = static_cast<unsigned>(std::stoul(test.values[i], nullptr, 16));
      svg += "<circle cx=\"" + px(x(test.value_ns[i])) + "\" cy=\"" +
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

std::vector<TallyPoint> cos_tally_points(const TestRecord& test) {
  std::vector<TallyPoint> points;
  if (test.passes == 0) return points;
  const std::uint64_t width = test.tally_bin_passes;
  // Rounds up, so a last bin that is only partly filled counts too: 2450 passes in bins of 100
  // make 25 bins. The bin width must not be 0 here.
  const std::uint64_t bins = (test.passes + width - 1) / width;
  const std::uint64_t steps = std::min<std::uint64_t>(10, bins);
  for (std::uint64_t step = 1; step <= steps; ++step) {
    // Rounding up spreads the points over the bins and makes the last one land on the final bin:
    // 25 bins in 10 steps give 3, 5, 8 and so on to 25.
    const std::uint64_t upto = (bins * step + steps - 1) / steps;
    TallyPoint point;
    // The last bin may reach past the end of the run: 25 bins of 100 would say 2500 where only
    // 2450 passes were made.
    point.pass = std::min(upto * width, test.passes);
    // Sums again from bin 0 for each point, so the numbers are running totals. Bins that
    // tally_bins does not hold count as no failures.
    for (std::uint64_t bin = 0; bin < upto && bin < test.tally_bins.size(); ++bin)
      for (std::size_t check = 0; check < 4; ++check)
        point.failures[check] += test.tally_bins[bin][check];
    points.push_back(point);
  }
  return points;
}

std::string cos_tally_svg(const TestRecord& test) {
  constexpr int kLeft = 52, kTop = 14, kPlotHeight = 200, kWidth = 560, kPlot = kWidth - kLeft - 16;
  const int height = kTop + kPlotHeight + 40;
  // Starting at 1 keeps y() from dividing by zero when no check failed; the lines then lie along
  // the bottom.
  std::uint64_t most = 1;
  for (const auto& check : test.checks) most = std::max(most, check.failures);
  const double passes = static_cast<double>(std::max<std::uint64_t>(test.passes, 1));
  const auto x = [&](double pass) { return kLeft + kPlot * std::min(pass / passes, 1.0); };
  const auto y = [&](double failures) {
    return kTop + kPlotHeight * (1 - failures / static_cast<double>(most));
  };
  std::string description;
  for (const auto& check : test.checks)
    description += "Check " + std::to_string(check.check) + ": " + std::to_string(check.failures) +
                   " failures. ";
  std::string svg =
      svg_open(kWidth, height, "cos", "Failures so far per check over the passes", description);
  svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
         std::to_string(kPlot) + "\" height=\"" + std::to_string(kPlotHeight) +
         "\" fill=\"#f4f6fa\" stroke=\"#9aa0a6\"/>\n";
  svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 4) +
         "\" text-anchor=\"end\">" + std::to_string(most) + "</text><text x=\"" +
         std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + kPlotHeight + 4) +
         "\" text-anchor=\"end\">0</text>\n";
  for (std::size_t check = 0; check < 4; ++check) {
    std::string points = px(x(0)) + "," + px(y(0));
    std::uint64_t so_far = 0;
    for (std::size_t bin = 0; bin < test.tally_bins.size(); ++bin) {
      const std::uint64_t added = test.tally_bins[bin][check];
      // A bin without failures adds no point; the line stays flat across it.
      if (added == 0) continue;
      const double at = static_cast<double>(bin * test.tally_bin_passes);
      // Two points at the same x make an upright step, placed at the bin's first pass. With bins
      // of 100, 5 failures in bin 3 after 2 earlier ones lift the line from 2 to 7 at pass 300.
      points += " " + px(x(at)) + "," + px(y(static_cast<double>(so_far)));
      so_far += added;
      points += " " + px(x(at)) + "," + px(y(static_cast<double>(so_far)));
    }
    points += " " + px(x(passes)) + "," + px(y(static_cast<double>(so_far)));
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(kCheckColours[check]) +
           "\" stroke-width=\"2\" points=\"" + points + "\"><title>check " +
           std::to_string(check + 1) + ": " + std::to_string(so_far) + "</title></polyline>\n";
    svg += "<text x=\"" + std::to_string(kLeft + 4 + static_cast<int>(check) * 80) + "\" y=\"" +
           std::to_string(kTop + kPlotHeight + 32) + "\" fill=\"" + kCheckColours[check] +
           "\" font-weight=\"bold\">check " + std::to_string(check + 1) + "</text>\n";
  }
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" +
         std::to_string(kTop + kPlotHeight + 16) + "\">pass 0</text><text x=\"" +
         std::to_string(kLeft + kPlot) + "\" y=\"" + std::to_string(kTop + kPlotHeight + 16) +
         "\" text-anchor=\"end\">pass " + std::to_string(test.passes) + "</text>\n</svg>\n";
  return svg;
}

}  // namespace record
