// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>

#include "kinds/page.h"
#include "kinds/page_figures.h"
#include "output/html_page.h"

namespace kinds {

namespace html = output::html;

namespace {

// Builds the HTML section of a CosPoll result: a stepped line chart of failures over the passes, a
// table per check and a table of running totals. section() puts them together, taking the chart
// from cos_tally_svg and the totals from cos_tally_points, which both add up the same bins. A bin
// covers tally_bin_passes passes and holds one failure count for each of four checks. The colours
// go by check index, so a check's line and its label below the plot match.
constexpr const char* kCheckColours[4] = {"#b3261e", "#1f5fbf", "#8a6100", "#2e7d32"};

}  // namespace

// Each point adds up the bins from the first one again, so its counts are totals so far, not those
// of its own stretch. A run with no passes gives no points; in any other, tally_bin_passes must
// not be zero, since it is divided by.
std::vector<TallyPoint> cos_tally_points(const CosPoll& test) {
  std::vector<TallyPoint> points;
  if (test.passes == 0) return points;
  const std::uint64_t width = test.tally_bin_passes;
  // Rounded up so that a partly filled last bin counts: 2450 passes in bins of 100 make 25 bins.
  const std::uint64_t bins = (test.passes + width - 1) / width;
  const std::uint64_t steps = std::min<std::uint64_t>(10, bins);
  for (std::uint64_t step = 1; step <= steps; ++step) {
    // Spreads the points over the bins, rounding up: 25 bins in 10 steps end at bins 3, 5, 8 and
    // so on to 25. As steps is at most bins, upto grows with each step and no point repeats.
    const std::uint64_t upto = (bins * step + steps - 1) / steps;
    TallyPoint point;
    // The last bin may reach past the end of the run: 25 bins of 100 give 2500, cut here to the
    // 2450 passes made.
    point.pass = std::min(upto * width, test.passes);
    for (std::uint64_t bin = 0; bin < upto && bin < test.tally_bins.size(); ++bin)
      for (std::size_t check = 0; check < 4; ++check)
        point.failures[check] += test.tally_bins[bin][check];
    points.push_back(point);
  }
  return points;
}

std::string cos_tally_svg(const CosPoll& test) {
  constexpr int kLeft = 52, kTop = 14, kPlotHeight = 200, kWidth = 560, kPlot = kWidth - kLeft - 16;
  const int height = kTop + kPlotHeight + 40;
  // Starting at 1 keeps y() from dividing by zero when no check failed.
  std::uint64_t most = 1;
  for (const auto& check : test.checks) most = std::max(most, check.failures);
  const double passes = static_cast<double>(std::max<std::uint64_t>(test.passes, 1));
  const auto x = [&](double pass) { return kLeft + kPlot * std::min(pass / passes, 1.0); };
  // SVG's y grows downwards, so 0 failures give 214, the bottom of the plot, and the highest count
  // gives 14, its top.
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
    // A bin with failures adds two points at the same x, first the old count and then the new one,
    // which draws an upright step. Bins without failures are skipped, as the line stays level
    // through them.
    for (std::size_t bin = 0; bin < test.tally_bins.size(); ++bin) {
      const std::uint64_t added = test.tally_bins[bin][check];
      if (added == 0) continue;
      // The step stands at the bin's first pass: with bins of 100, bin 3 rises at pass 300.
      // cos_tally_points instead counts a bin at its end.
      const double at = static_cast<double>(bin * test.tally_bin_passes);
      points += " " + px(x(at)) + "," + px(y(static_cast<double>(so_far)));
      so_far += added;
      points += " " + px(x(at)) + "," + px(y(static_cast<double>(so_far)));
    }
    // Carries the last count level to the right edge; for a check with no failures this draws the
    // whole line.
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

std::string section(const CosPoll& result, const Test& test, const PageContext&) {
  std::string out = open_section(test);
  out += "<p>" + std::to_string(result.passes) +
         " passes; a check fails on a pass when its message is shown (limit 0).</p>\n";
  out += "<div class=\"figure\">\n" + cos_tally_svg(result);
  out +=
      "<table id=\"cos-checks\"><caption>Failures per check</caption><tr><th>Check</th>"
      "<th>Failures</th><th>First failing pass</th><th>First failure</th></tr>\n";
  // A check that did not fail has no first failure, so those two cells stay empty and the row goes
  // unmarked.
  for (const auto& check : result.checks) {
    out += "<tr" + std::string(check.failures ? " class=\"marked\"" : "") + "><td>" +
           std::to_string(check.check) + "</td><td" + (check.failures ? " class=\"mark\"" : "") +
           ">" + std::to_string(check.failures) + "</td><td>" +
           (check.first_failure_pass ? std::to_string(*check.first_failure_pass) : "") +
           "</td><td>" +
           (check.first_failure_ns ? html::bench_seconds(*check.first_failure_ns) : "") +
           "</td></tr>\n";
  }
  out += "</table>\n";
  out +=
      "<table id=\"cos-tally\"><caption>Failures so far, over the run</caption><tr>"
      "<th>After pass</th><th>Check 1</th><th>Check 2</th><th>Check 3</th><th>Check 4</th></tr>\n";
  // With no passes there are no points, and the table is its heading row alone.
  for (const auto& point : cos_tally_points(result)) {
    out += "<tr><td>" + std::to_string(point.pass) + "</td>";
    for (const auto failures : point.failures) out += "<td>" + std::to_string(failures) + "</td>";
    out += "</tr>\n";
  }
  return out + "</table>\n</div>\n</section>\n";
}

}  // namespace kinds
