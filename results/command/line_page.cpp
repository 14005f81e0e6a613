// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/line_page.h"

#include <algorithm>
#include <map>

#include "output/html_page.h"

namespace results_command {

namespace html = output::html;

namespace {

// The bars' positions and sizes and the group labels' x all pass through here, so they are rounded
// alike, to one decimal.
std::string px(double value) {
  return html::fixed(value, 1);
}

// Nothing to divide by gives "-", not 0.0 %. The division is done in double, since integers would
// cut 3 of 4 down to 0; here it gives 75.0 %.
std::string percent(std::int64_t part, std::int64_t whole) {
  return whole
             ? html::fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %"
             : std::string("-");
}

// A database is read as it stands, however damaged or edited: a page of any size is kept to
// rows a person reads (each cut says how many more there are), and every count it draws is
// taken as at least zero, every share as at most the whole.
constexpr std::size_t kMostGroups = 400;   // a year of days and more, per chart and table
constexpr std::size_t kMostChannels = 64;  // per board type: a board has 16 channels
constexpr std::size_t kMostLatest = 1000;  // latest runs

// A negative count would give a bar a negative height and push the rest of its stack below the
// baseline. Only the chart's scale and bars use this: the tables print the stored number.
std::int64_t drawn(std::int64_t count) {
  return std::max<std::int64_t>(count, 0);
}

// The rows after the first `most`, in a line of their own.
std::string more_line(std::size_t shown, std::size_t all, const std::string& what) {
  // With 70 channels and 64 shown, the line reads "6 more channels not shown: the first 64 of 70
  // are."
  if (all <= shown) return "";
  return "<p class=\"note more\">" + std::to_string(all - shown) + " more " + what +
         " not shown: the first " + std::to_string(shown) + " of " + std::to_string(all) +
         " are.</p>\n";
}

// Each fill colours both the bars and its word in the legend, so the two cannot drift apart.
constexpr const char* kPassFill = "#1b7a2f";
constexpr const char* kFailFill = "#b3261e";
constexpr const char* kErrorFill = "#6b2c91";
constexpr const char* kAbortedFill = "#d08c00";

// Runs per group as stacked bars (passed, failed, errors, aborted); the table beside has the pass
// rate (every run) and the first-pass yield (each DUT's first run on its board type).
std::string yield_chart(const std::vector<results::YieldRow>& rows, const std::string& id,
                        const std::string& title) {
  // The left margin holds the scale's numbers, and the 40 added below the plot holds the group
  // labels and the legend. The plot is 640 - 48 - 10 = 582 wide.
  constexpr int kLeft = 48, kTop = 12, kHeight = 180, kWidth = 640;
  const int plot = kWidth - kLeft - 10;
  std::int64_t most = 1;
  // The scale is the tallest stack or the largest run count, whichever is more, so a row whose
  // outcomes add up to more than its runs still fits the plot. Starting from 1 keeps the division
  // below sound when there are no rows or only zeros.
  for (const auto& row : rows)
    most =
        std::max({most, drawn(row.runs),
                  drawn(row.passed) + drawn(row.failed) + drawn(row.errors) + drawn(row.aborted)});
  // A few groups get bars of a sensible width, not the whole plot.
  const double bar = std::min(static_cast<double>(plot) / std::max<std::size_t>(rows.size(), 1),
                              rows.size() <= 5 ? 110.0 : 48.0);
  // The chart in words, for readers that cannot see it: the svg's aria-labelledby points to the
  // title and to this text. A row without a group is called "(real board)", as under the bars and
  // in the table.
  std::string description;
  for (const auto& row : rows)
    description += html::text(row.group ? *row.group : "(real board)") + ": " +
                   std::to_string(row.passed) + " of " + std::to_string(row.runs) + " passed. ";
  // `id` prefixes the ids of the title and the description, so each chart on a page needs its own.
  // `id` and `title` go into the markup as they are, so they have to be plain literals like those
  // line_page_html passes.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
                    "\" height=\"" + std::to_string(kTop + kHeight + 40) + "\" role=\"img\" " +
                    "aria-labelledby=\"" + id + "-title " + id + "-desc\" font-family=\"DejaVu " +
                    "Sans, sans-serif\" font-size=\"11\">\n<title id=\"" + id + "-title\">" +
                    title + "</title>\n";
  // The bars are gathered apart because SVG paints in document order: they are appended after the
  // plot's background, which would otherwise cover them.
  std::string bars;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // Each bar leaves a gap on both sides, a tenth of its slot but at most 2. With 10 groups the
    // slot is 48 and the gap 2, so the fourth bar starts at 48 + 144 + 2 = 194 and is 44 wide.
    const double x = kLeft + bar * static_cast<double>(i) + std::min(bar * 0.1, 2.0);
    const double width = std::max(bar - 2 * std::min(bar * 0.1, 2.0), 1.0);
    // SVG's y grows downwards, so a stack starts at the baseline, 192, and each part first moves y
    // up by its own height. On a scale of 20, 15 passed are 135 high from y 57, and 5 failed are
    // 45 high from y 12, the plot's top.
    double y = kTop + kHeight;
    // The order is that of the stack from the bottom up, and matches the legend's.
    const std::pair<std::int64_t, const char*> parts[] = {{row.passed, kPassFill},
                                                          {row.failed, kFailFill},
                                                          {row.errors, kErrorFill},
                                                          {row.aborted, kAbortedFill}};
    for (const auto& [stored, fill] : parts) {
      const std::int64_t count = drawn(stored);
      if (count == 0) continue;
      const double height = kHeight * static_cast<double>(count) / static_cast<double>(most);
      y -= height;
      bars += "<rect x=\"" + px(x) + "\" y=\"" + px(y) + "\" width=\"" + px(width) +
              "\" height=\"" + px(height) + "\" fill=\"" + fill + "\"/>";
    }
    // Up to 16 groups are each labelled under the bar's middle. With more, the labels would run
    // into each other, so only the first and last get one, anchored so that their text runs
    // inwards.
    if (rows.size() <= 16 || i == 0 || i + 1 == rows.size()) {
      bars += "<text x=\"" + px(x + width / 2) + "\" y=\"" + std::to_string(kTop + kHeight + 14) +
              "\" text-anchor=\"" +
              (rows.size() <= 16 ? "middle"
               : i == 0          ? "start"
                                 : "end") +
              "\">" + html::text(row.group ? *row.group : "(real board)") + "</text>";
    }
    bars += "\n";
  }
  svg += "<desc id=\"" + id + "-desc\">" + description + "</desc>\n";
  svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
         std::to_string(plot) + "\" height=\"" + std::to_string(kHeight) +
         "\" fill=\"#f4f6fa\" stroke=\"#9aa0a6\"/>\n";
  svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + 4) +
         "\" text-anchor=\"end\">" + std::to_string(most) + "</text><text x=\"" +
         std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(kTop + kHeight + 4) +
         "\" text-anchor=\"end\">0</text>\n";
  svg += bars + "<text x=\"" + std::to_string(kLeft) + "\" y=\"" +
         std::to_string(kTop + kHeight + 32) + "\">runs: <tspan fill=\"" + kPassFill +
         "\">passed</tspan>, <tspan fill=\"" + kFailFill + "\">failed</tspan>, <tspan fill=\"" +
         kErrorFill + "\">error</tspan>, <tspan fill=\"" + kAbortedFill +
         "\">aborted</tspan></text>\n</svg>\n";
  return svg;
}

std::string yield_table(const std::vector<results::YieldRow>& rows, const std::string& id,
                        const std::string& what) {
  std::string out = "<table id=\"" + id + "\"><caption>Yield per " + what +
                    "</caption><tr><th class=\"name\">" + what +
                    "</th><th>Runs</th><th>Passed</th><th>Failed</th><th>Errors</th><th>Aborted"
                    "</th><th>Pass rate</th><th>First-pass yield</th></tr>\n";
  for (const auto& row : rows) {
    // The yield comes as a fraction, so 0.925 is written as 92.5 %; without a value the cell shows
    // "-".
    const auto first = row.first_pass_yield();
    out += "<tr><td class=\"name\">" + html::text(row.group ? *row.group : "(real board)") +
           "</td><td>" + std::to_string(row.runs) + "</td><td>" + std::to_string(row.passed) +
           "</td><td" + (row.failed ? " class=\"mark\"" : "") + ">" + std::to_string(row.failed) +
           "</td><td>" + std::to_string(row.errors) + "</td><td>" + std::to_string(row.aborted) +
           "</td><td>" + percent(row.passed, row.runs) + "</td><td>" +
           (first ? html::fixed(*first * 100, 1) + " %" : std::string("-")) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

// A cell of the heat map: the count, on a red as deep as its share of the board's worst.
std::string heat_cell(std::int64_t count, std::int64_t worst) {
  // A count of zero or less gets no colour, so even the faintest red means at least one failure.
  if (count <= 0) return "<td class=\"heat\">" + std::to_string(count) + "</td>";
  // The divisor is at least 1 and the share at most 1, which keeps the lightness below between 42
  // and 92.
  const double share = std::min(
      static_cast<double>(count) / static_cast<double>(std::max<std::int64_t>(worst, 1)), 1.0);
  // With a worst of 10, a count of 5 gives lightness 67 and dark text, and 8 gives 52 and white
  // text. The text turns white once the lightness drops below 60, where dark text would be hard to
  // read.
  const int light = static_cast<int>(92 - 50 * share);  // lightness: 92 % faint to 42 % deep
  return "<td class=\"heat\" style=\"background:hsl(4,75%," + std::to_string(light) +
         "%);color:" + (light < 60 ? "#fff" : "#1a1a1a") + "\">" + std::to_string(count) + "</td>";
}

std::string heat_maps(const std::vector<results::ChannelRow>& rows) {
  if (rows.empty()) return "<p>No channel failed in these runs.</p>\n";
  // The map puts the boards in name order, while each board's rows keep the order they came in.
  // Nothing is sorted by failures here, so the caption's "most failing runs first" rests on the
  // caller's order. The pointers lead into `rows`, which must stay unchanged meanwhile.
  std::map<std::string, std::vector<const results::ChannelRow*>> boards;
  for (const auto& row : rows) boards[row.board].push_back(&row);
  std::string out;
  for (const auto& [board, channels] : boards) {
    // The board's first row decides the columns for its whole table. There is always one, as a
    // board enters the map only together with a row.
    const bool checks = channels.front()->is_check();
    std::int64_t worst = 0;
    // The worst count is taken per board, over all its rows, even those past the cut. The same red
    // can thus stand for different counts on two boards.
    for (const auto* row : channels)
      worst = std::max({worst, row->low, row->high, row->loopback, row->interrupt, row->check});
    out += "<table class=\"heatmap\" data-board=\"" + html::text(board) + "\"><caption>" +
           html::text(board) + ": " + (checks ? "checks" : "channels") +
           " by failure kind, the most failing runs first</caption><tr><th>" +
           (checks ? "Check" : "Channel") + "</th>" +
           (checks ? "<th>Check failed</th>"
                   : "<th>LOW</th><th>HIGH</th><th>Loopback</th><th>Interrupt</th>") +
           "<th>Failing runs</th></tr>\n";
    const std::size_t shown = std::min(channels.size(), kMostChannels);
    for (std::size_t i = 0; i < shown; ++i) {
      const auto* row = channels[i];
      out += "<tr><th>" + std::to_string(row->channel) + "</th>";
      if (checks) {
        out += heat_cell(row->check, worst);
      } else {
        out += heat_cell(row->low, worst) + heat_cell(row->high, worst) +
               heat_cell(row->loopback, worst) + heat_cell(row->interrupt, worst);
      }
      out += "<td>" + std::to_string(row->failing_runs) + "</td></tr>\n";
    }
    // The line about the rest is a paragraph, so it has to follow the closed table.
    out += "</table>\n" + more_line(shown, channels.size(), checks ? "checks" : "channels");
  }
  return out;
}

// Only the exact words PASS and FAIL get a colour class of their own; any other outcome is still
// shown as stored, in the neutral one.
std::string outcome_cell(const std::string& outcome) {
  const char* css = outcome == "PASS"   ? "result-pass"
                    : outcome == "FAIL" ? "result-fail"
                                        : "result-none";
  return std::string("<td class=\"name ") + css + "\">" + html::text(outcome) + "</td>";
}

std::string latest_runs(const std::vector<results::RunSummary>& runs) {
  std::string out =
      "<table id=\"latest-runs\"><caption>The latest " +
      std::to_string(std::min(runs.size(), kMostLatest)) +
      " runs, newest first</caption><tr><th class=\"name\">Started</th><th class=\"name\">"
      "Program</th><th class=\"name\">Board</th><th class=\"name\">Bench</th><th class=\"name\">"
      "Unit under test</th><th class=\"name\">Station</th><th class=\"name\">Operator</th>"
      "<th class=\"name\">Outcome</th><th class=\"name\">Run</th></tr>\n";
  for (const auto& run : runs) {
    // The row's index is worked out from its address, which holds because a vector is contiguous
    // and `run` is a reference; a copy would break it. The loop stops at index 1000, after 1000
    // rows.
    if (&run - runs.data() == static_cast<std::ptrdiff_t>(kMostLatest)) break;
    std::string bench = "(real board)";
    if (run.bench) {
      // Only the part after the last slash is shown: "benches/left.json" becomes "left.json".
      const auto slash = run.bench->rfind('/');
      bench = slash == std::string::npos ? *run.bench : run.bench->substr(slash + 1);
    }
    // Stored text passes through html::text before it enters the markup; outcome_cell does this
    // for itself. The run id is cut to its first 12 characters, and a shorter one stays whole.
    out += "<tr><td class=\"name\">" + html::text(run.started) + "</td><td class=\"name\">" +
           html::text(run.program) + "</td><td class=\"name\">" + html::text(run.board) +
           "</td><td class=\"name\">" + html::text(bench) + "</td><td class=\"name\">" +
           html::text(run.dut ? *run.dut : "") + "</td><td class=\"name\">" +
           html::text(run.station) + "</td><td class=\"name\">" + html::text(run.operator_name) +
           "</td>" + outcome_cell(run.outcome) + "<td class=\"name\"><code>" +
           html::text(run.run_id.substr(0, 12)) + "</code></td></tr>\n";
  }
  return out + "</table>\n" + more_line(std::min(runs.size(), kMostLatest), runs.size(), "runs");
}

// The groups a chart and its table show: the latest days, the first programs.
std::vector<results::YieldRow> shown_groups(const std::vector<results::YieldRow>& rows,
                                            bool latest) {
  // The early return also guards the iterator arithmetic below, which needs more than kMostGroups
  // rows. Of 450 days, the latest are indexes 50 to 449, so the days have to come oldest first.
  if (rows.size() <= kMostGroups) return rows;
  return latest ? std::vector<results::YieldRow>(rows.end() - kMostGroups, rows.end())
                : std::vector<results::YieldRow>(rows.begin(), rows.begin() + kMostGroups);
}

// Takes the size before the cut, and the same `latest` as shown_groups was given, or the line
// would name the wrong end: "50 more days not shown: the latest 400 of 450 are."
std::string groups_cut(std::size_t all, bool latest, const std::string& what) {
  if (all <= kMostGroups) return "";
  return "<p class=\"note more\">" + std::to_string(all - kMostGroups) + " more " + what +
         " not shown: the " + (latest ? "latest " : "first ") + std::to_string(kMostGroups) +
         " of " + std::to_string(all) + " are.</p>\n";
}

}  // namespace

std::string line_page_html(const LinePage& page) {
  std::int64_t runs = 0, passed = 0, failed = 0, errors = 0, aborted = 0, duts = 0,
               first_pass_duts = 0;
  // The totals come from the page's full list of programs, not from the shortened one drawn below,
  // so the headline also counts groups that are not shown.
  for (const auto& row : page.by_program) {
    runs += row.runs, passed += row.passed, failed += row.failed;
    errors += row.errors, aborted += row.aborted;
    // A DUT's first run is in one program's group only, so the groups' DUTs add up.
    duts += row.duts, first_pass_duts += row.first_pass_duts;
  }
  // Green only when every run passed: the worst ending among the runs colours the badge.
  const char* verdict = failed > 0                   ? "fail"
                        : errors > 0                 ? "error"
                        : aborted > 0                ? "aborted"
                        : runs > 0 && passed == runs ? "pass"
                                                     : "none";
  // The badge's figure and its colour have different sources: the figure counts first runs only,
  // the colour every run. A DUT that passes first and fails a retest gives 100.0 % on a "fail"
  // badge.
  std::string body = "<header>\n<h1>Test line report <span class=\"verdict " +
                     std::string(verdict) + "\" id=\"line-yield\">" +
                     percent(first_pass_duts, duts) + " first-pass yield</span></h1>\n";
  body += "<p id=\"line-summary\">" + std::to_string(runs) + " runs, " + std::to_string(passed) +
          " passed, " + std::to_string(failed) + " failed" +
          (page.filter.empty() ? "" : "; " + html::text(page.filter)) + ".</p>\n";
  body += "<p id=\"line-figures\">Pass rate " + percent(passed, runs) +
          ": the runs that passed, retests too. First-pass yield " +
          percent(first_pass_duts, duts) + ": of the " + std::to_string(duts) +
          " DUTs first tested here, the " + std::to_string(first_pass_duts) +
          " that passed their first run.</p>\n";
  // The links' targets are the ids of the four sections below, so the two have to change together.
  body += "<p class=\"note\">From " + html::text(page.database) + ", made " +
          html::text(page.generated) +
          ". <a href=\"#per-day\">Per day</a> · <a href=\"#per-program\">per program</a> · "
          "<a href=\"#channels\">failing channels</a> · <a href=\"#latest\">latest runs</a></p>\n"
          "</header>\n";
  // Chart and table get the same shortened list, so each bar has its row; days keep their end and
  // programs their beginning.
  const auto days = shown_groups(page.by_day, true);
  const auto programs = shown_groups(page.by_program, false);
  body += "<section id=\"per-day\">\n<h2>Yield per day</h2>\n<div class=\"figure\">\n" +
          yield_chart(days, "day-chart", "Runs per day by outcome") +
          yield_table(days, "yield-per-day", "day") + "</div>\n" +
          groups_cut(page.by_day.size(), true, "days") + "</section>\n";
  body += "<section id=\"per-program\">\n<h2>Yield per program</h2>\n<div class=\"figure\">\n" +
          yield_chart(programs, "program-chart", "Runs per program by outcome") +
          yield_table(programs, "yield-per-program", "program") + "</div>\n" +
          groups_cut(page.by_program.size(), false, "programs") + "</section>\n";
  body +=
      "<section id=\"channels\">\n<h2>The most failing channels per board type</h2>\n"
      "<div class=\"figure\">\n" +
      heat_maps(page.channels) + "</div>\n</section>\n";
  body +=
      "<section id=\"latest\">\n<h2>Latest runs</h2>\n" + latest_runs(page.latest) + "</section>\n";
  return html::page("Test line report " + html::text(page.generated), body);
}

}  // namespace results_command
