// SPDX-License-Identifier: GPL-2.0-or-later
// The line's page as text: the badge's colour, the yield chart's scale, and a page that stays a
// page however many rows or however strange the counts a database holds.
#include "results/command/line_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using results::ChannelRow;
using results::RunSummary;
using results::YieldRow;

YieldRow group(const std::string& name, std::int64_t passed, std::int64_t failed,
               std::int64_t errors = 0, std::int64_t aborted = 0) {
  YieldRow row;
  row.group = name;
  row.passed = passed, row.failed = failed, row.errors = errors, row.aborted = aborted;
  row.runs = passed + failed + errors + aborted;
  return row;
}

std::string badge(const std::string& page) {
  std::smatch match;
  if (!std::regex_search(page, match,
                         std::regex(R"re(<span class="verdict (\w+)" id="line-yield">)re")))
    return "(no badge)";
  return match[1];
}

TEST(LinePage, TheBadgeIsGreenOnlyWhenEveryRunPassedAndTheWorstEndingColoursIt) {
  const struct {
    std::vector<YieldRow> programs;
    const char* colour;
  } cases[] = {
      {{}, "none"},
      {{group("relaytest16", 3, 0)}, "pass"},
      {{group("relaytest16", 3, 0), group("cospoll", 1, 1)}, "fail"},
      {{group("relaytest16", 2, 1, 1, 1)}, "fail"},
      {{group("relaytest16", 2, 0, 1, 1)}, "error"},
      {{group("relaytest16", 0, 0, 3)}, "error"},
      {{group("relaytest16", 2, 0, 0, 1)}, "aborted"},
  };
  for (const auto& c : cases) {
    results_command::LinePage page;
    page.by_program = c.programs;
    EXPECT_EQ(badge(results_command::line_page_html(page)), c.colour) << c.programs.size();
  }
}

struct Bar {
  double y, height;
  std::string fill;
};

// The bars of the chart with this id.
std::vector<Bar> bars(const std::string& page, const std::string& id) {
  const auto start = page.find("aria-labelledby=\"" + id);
  const auto chart = page.substr(start, page.find("</svg>", start) - start);
  static const std::regex bar(
      R"re(<rect x="[-\d.]+" y="([-\d.]+)" width="[-\d.]+" height="([-\d.]+)" fill="(#[0-9a-f]+)"/>)re");
  std::vector<Bar> found;
  for (auto it = std::sregex_iterator(chart.begin(), chart.end(), bar);
       it != std::sregex_iterator(); ++it)
    found.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
  return found;
}

// The plot is 180 high from y = 12: the group of the most runs fills it, the others in proportion.
TEST(LinePage, TheYieldChartsScaleIsTheGroupOfTheMostRuns) {
  results_command::LinePage page;
  page.by_program = {group("cospoll", 20, 0), group("relaytest16", 30, 10),
                     group("relaytest8", 5, 5)};
  const std::string html = results_command::line_page_html(page);
  const auto drawn = bars(html, "program-chart");
  ASSERT_EQ(drawn.size(), 5u) << html;
  EXPECT_DOUBLE_EQ(drawn[0].height, 90.0);  // cospoll: 20 of 40
  EXPECT_DOUBLE_EQ(drawn[0].y, 102.0);
  EXPECT_DOUBLE_EQ(drawn[1].height, 135.0);  // relaytest16 passed: 30 of 40
  EXPECT_DOUBLE_EQ(drawn[2].height, 45.0);   // its failed, stacked on them to the top
  EXPECT_DOUBLE_EQ(drawn[2].y, 12.0);
  EXPECT_DOUBLE_EQ(drawn[3].height, 22.5);  // relaytest8: 5 and 5
  EXPECT_DOUBLE_EQ(drawn[4].y + drawn[4].height, drawn[3].y);
  EXPECT_NE(html.find("text-anchor=\"end\">40</text>"), std::string::npos);
}

// Lightness of every heat map cell, in per cent.
std::vector<int> lightnesses(const std::string& page) {
  static const std::regex cell(R"re(hsl\(4,75%,(-?\d+)%\))re");
  std::vector<int> found;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator();
       ++it)
    found.push_back(std::stoi((*it)[1]));
  return found;
}

// A damaged or edited database can hold any count: the page draws none outside its scale.
TEST(LinePage, EveryDrawnValueStaysInsideItsScaleWhateverTheCounts) {
  results_command::LinePage page;
  YieldRow odd = group("relaytest16", 0, 0);
  odd.runs = 2, odd.passed = 5, odd.failed = -3, odd.errors = 4, odd.aborted = -1;
  page.by_program = {odd, group("cospoll", 1, 1)};
  page.by_day = {odd};
  ChannelRow negative{"Tervo-16", 3, -5, 2, 0, 0, 0, 1};
  ChannelRow more{"Tervo-16", 4, 9, -100, 0, 0, 0, 1};
  page.channels = {negative, more};
  const std::string html = results_command::line_page_html(page);
  const auto light = lightnesses(html);
  ASSERT_EQ(light.size(), 2u) << html;  // the 2 and the 9; the negative counts uncoloured
  for (int value : light) {
    EXPECT_GE(value, 42) << html;
    EXPECT_LE(value, 92) << html;
  }
  EXPECT_NE(html.find("<td class=\"heat\">-5</td>"), std::string::npos);
  for (const char* id : {"program-chart", "day-chart"}) {
    for (const auto& bar : bars(html, id)) {
      EXPECT_GE(bar.height, 0.0) << id;
      EXPECT_GE(bar.y, 12.0 - 1e-9) << id;
      EXPECT_LE(bar.y + bar.height, 192.0 + 1e-9) << id;
    }
  }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// 20,000 rows of each kind: a page a browser opens, each cut saying how many more there are.
TEST(LinePage, ABoardsHeatMapIsOfChecksWhenItsRowsCountChecks) {
  results_command::LinePage page;
  page.channels = {{"Tervo-16", 3, 1, 0, 2, 0, 0, 2}, {"Quarn-16", 1, 0, 0, 0, 0, 5, 1}};
  const std::string html = results_command::line_page_html(page);
  EXPECT_NE(html.find("<caption>Tervo-16: channels by failure kind"), std::string::npos) << html;
  EXPECT_NE(html.find("<caption>Quarn-16: checks by failure kind"), std::string::npos) << html;
  EXPECT_EQ(occurrences(html, "<th>Check failed</th>"), 1u);
  EXPECT_EQ(occurrences(html, "<th>Loopback</th>"), 1u);
}

TEST(LinePage, RowsAreCappedWithALineSayingHowManyMore) {
  results_command::LinePage page;
  for (int i = 0; i < 20000; ++i) {
    page.channels.push_back({"Tervo-16", i, 1, 0, 0, 0, 0, 1});
    char day[16];
    std::snprintf(day, sizeof day, "d%05d", i);
    page.by_day.push_back(group(day, 1, 0));
    page.by_program.push_back(group(std::string("p") + day, 1, 0));
    RunSummary run;
    run.run_id = "run-" + std::to_string(i);
    run.outcome = "PASS";
    page.latest.push_back(run);
  }
  const std::string html = results_command::line_page_html(page);
  EXPECT_LT(html.size(), 1'000'000u);
  EXPECT_EQ(occurrences(html, "</th><td class=\"heat\""), 64u);
  EXPECT_NE(html.find(">19936 more channels not shown: the first 64 of 20000 are.</p>"),
            std::string::npos);
  // The latest days, the first programs.
  EXPECT_NE(html.find(">19600 more days not shown: the latest 400 of 20000 are.</p>"),
            std::string::npos);
  EXPECT_NE(html.find(">d19999<"), std::string::npos);
  EXPECT_EQ(html.find(">d19599<"), std::string::npos);
  EXPECT_NE(html.find(">19600 more programs not shown: the first 400 of 20000 are.</p>"),
            std::string::npos);
  EXPECT_NE(html.find(">pd00399<"), std::string::npos);
  EXPECT_EQ(html.find(">pd00400<"), std::string::npos);
  EXPECT_EQ(occurrences(html, "<code>run-"), 1000u);
  EXPECT_NE(html.find("The latest 1000 runs, newest first"), std::string::npos);
  EXPECT_NE(html.find(">19000 more runs not shown: the first 1000 of 20000 are.</p>"),
            std::string::npos);
  // The totals are of every run still.
  EXPECT_NE(html.find("20000 runs, 20000 passed, 0 failed"), std::string::npos);
}

}  // namespace
