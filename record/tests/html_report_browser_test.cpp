// SPDX-License-Identifier: GPL-2.0-or-later
// The run's page as a reader gets it: the real program writes it (--html), headless Chromium opens
// it. The DOM holds the verdict, the marked channel and its values; a screenshot 1280 wide shows
// the marks where the chart puts them; the page prints to PDF with its words in it; names from
// outside are shown as text, never as markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "kinds/response_chart.h"
#include "testing/headless_browser.h"
#include "testing/scratch_folder.h"

namespace {

using kinds::ResponseChartGeometry;
using testing_support::colour;
using testing_support::HeadlessBrowser;
using testing_support::RgbImage;
using testing_support::ScratchFolder;
namespace fs = std::filesystem;

const std::string kBinDir = BENCH_BIN_DIR;
const std::string kBenchDir = BENCH_DIR;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A relay program's whole run, the keys piped in, with the page and the JSON report kept.
struct PageRun {
  PageRun(const ScratchFolder& folder, const std::string& program, std::vector<std::string> args,
          const std::string& keys = "12345678")
      : page(folder.path() / "r.html"), report(folder.path() / "r.json") {
    std::vector<std::string> argv = {kBinDir + "/" + program};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--html=" + page.string());
    argv.push_back("--report=" + report.string());
    status = testing_support::run_command(argv, folder.path() / "out", folder.path() / "err",
                                          folder.write("keys", keys));
    errors = read_text(folder.path() / "err");
  }
  nlohmann::json json() const { return nlohmann::json::parse(read_text(report)); }
  fs::path page;
  fs::path report;
  int status = -1;
  std::string errors;
};

// The response-time table's row of each channel, as the browser serialised it.
std::map<int, std::string> table_rows(const std::string& dom) {
  std::map<int, std::string> rows;
  const auto table = dom.substr(dom.find("id=\"response-table\""));
  const std::regex row(R"re(<tr data-channel="(\d+)"[^>]*>.*?</tr>)re");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
       it != std::sregex_iterator(); ++it)
    rows[std::stoi((*it)[1])] = (*it)[0];
  return rows;
}

TEST(RunPageInBrowser, FilterFiveMissingShowsChannelFiveLowBelowItsBandAndTheVerdictFailed) {
  ScratchFolder folder;
  PageRun run(folder, "relaytest16",
              {"--sim=" + kBenchDir + "/tervo16-filter5-missing.toml", "--fast", "--dut=SN-0005"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto channels = run.json()["tests"][1]["channels"];
  ASSERT_EQ(channels.size(), 16u);
  ASSERT_EQ(channels[5]["mark"], "LOW");

  HeadlessBrowser browser;
  const std::string dom = browser.dump_dom(run.page);
  ASSERT_FALSE(dom.empty()) << browser.last_errors();
  EXPECT_NE(dom.find("<span class=\"verdict fail\" id=\"outcome\">FAILED</span>"),
            std::string::npos);
  EXPECT_NE(dom.find("<strong>Test FAILED</strong>"), std::string::npos);
  EXPECT_NE(dom.find("SN-0005"), std::string::npos);
  const auto rows = table_rows(dom);
  ASSERT_EQ(rows.size(), 16u);
  for (const auto& [channel, row] : rows) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    const auto& values = channels[static_cast<std::size_t>(channel)];
    const std::string cells = "<td>" + std::to_string(values["no_filters"].get<int>()) +
                              "</td><td>" + std::to_string(values["filters"].get<int>()) +
                              "</td><td>" + std::to_string(values["low_limit"].get<int>()) +
                              " to " + std::to_string(values["high_limit"].get<int>()) + "</td>";
    EXPECT_NE(row.find(cells), std::string::npos) << row;
    EXPECT_EQ(row.find("class=\"marked\"") != std::string::npos, channel == 5) << row;
    EXPECT_EQ(row.find(">LOW<") != std::string::npos, channel == 5) << row;
  }

  // The chart's plot ends about 770 px down the page at this width; the window is twice as tall,
  // so a header that wraps a line or two more (a longer bench path, a font's metrics) cannot push
  // it past the window's bottom edge.
  constexpr int kWindowWidth = 1280, kWindowHeight = 1600;
  const fs::path png = folder.path() / "shot.png";
  ASSERT_TRUE(browser.screenshot(run.page, png, kWindowWidth, kWindowHeight))
      << browser.last_errors();
  const auto image = testing_support::read_png(png);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, kWindowWidth);
  ASSERT_EQ(image->height, kWindowHeight);
  // The plot's frame, by its fill: where the chart's own coordinates land in the window.
  const RgbImage::Rgb plot = colour(ResponseChartGeometry::kPlotFill);
  int left = image->width, top = image->height, right = -1, bottom = -1;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      if (image->at(x, y) == plot) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "no chart in the window";
  // The fill shows inside the frame's one-pixel stroke.
  ASSERT_NEAR(right - left + 1, ResponseChartGeometry::kPlotWidth - 1, 2);
  ASSERT_NEAR(bottom - top + 1, ResponseChartGeometry::kPlotHeight - 1, 2);
  const double dx = left - ResponseChartGeometry::kLeft, dy = top - ResponseChartGeometry::kTop;
  const auto near = [&](double svg_x, double svg_y, const RgbImage::Rgb& wanted) {
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x)
        if (image->at(static_cast<int>(svg_x + dx) + x, static_cast<int>(svg_y + dy) + y) == wanted)
          return true;
    return false;
  };
  const double column = ResponseChartGeometry::kPlotWidth / 16.0;
  for (int channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE("channel " + std::to_string(channel));
    const auto& values = channels[static_cast<std::size_t>(channel)];
    const double cx = ResponseChartGeometry::x(channel, 16);
    const double filters = ResponseChartGeometry::y(values["filters"].get<double>());
    EXPECT_TRUE(near(cx + column * 0.18, filters,
                     colour(channel == 5 ? ResponseChartGeometry::kMarkedFill
                                         : ResponseChartGeometry::kInBandFill)));
    EXPECT_TRUE(near(cx - column * 0.18,
                     ResponseChartGeometry::y(values["no_filters"].get<double>()),
                     colour(ResponseChartGeometry::kNoFiltersFill)));
    // The band, at its middle on the log axis, to the left of the averages.
    const double band = (ResponseChartGeometry::y(values["low_limit"].get<double>()) +
                         ResponseChartGeometry::y(values["high_limit"].get<double>())) /
                        2;
    EXPECT_TRUE(near(cx - column * 0.3, band, colour(ResponseChartGeometry::kBandFill)));
  }
  // Channel 5's filtered average lies below the floor of its band, and nothing else is marked.
  EXPECT_GT(ResponseChartGeometry::y(channels[5]["filters"].get<double>()),
            ResponseChartGeometry::y(channels[5]["low_limit"].get<double>()) + 5);
  const RgbImage::Rgb marked = colour(ResponseChartGeometry::kMarkedFill);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (image->at(x, y) == marked) {
        const double svg_x = x - dx;
        ASSERT_NEAR(svg_x, ResponseChartGeometry::x(5, 16), column / 2)
            << "a marked average at " << x << "," << y;
      }
  // The word LOW above channel 5's column, in the marks' red, and above no other column.
  for (int channel = 0; channel < 16; ++channel) {
    const double cx = ResponseChartGeometry::x(channel, 16) + dx;
    int red = 0;
    for (int y = top - 22; y < top; ++y)
      for (int x = static_cast<int>(cx - column / 2) + 1; x < static_cast<int>(cx + column / 2);
           ++x) {
        const auto pixel = image->at(x, y);
        if (pixel.r > 140 && pixel.g < 110 && pixel.b < 110) ++red;
      }
    EXPECT_EQ(red > 10, channel == 5) << "channel " << channel << ": " << red << " red pixels";
  }
}

TEST(RunPageInBrowser, PrintsToPdfWithItsWords) {
  ScratchFolder folder;
  PageRun run(folder, "relaytest16",
              {"--sim=" + kBenchDir + "/tervo16-filter5-missing.toml", "--fast"});
  ASSERT_EQ(run.status, 0) << run.errors;
  HeadlessBrowser browser;
  const fs::path pdf = folder.path() / "r.pdf";
  ASSERT_TRUE(browser.print_to_pdf(run.page, pdf)) << browser.last_errors();
  ASSERT_EQ(testing_support::run_command({"pdftotext", "-layout", pdf.string(), "-"},
                                         folder.path() / "pdf.txt", folder.path() / "pdf.err"),
            0);
  const std::string text = read_text(folder.path() / "pdf.txt");
  for (const char* words : {"relaytest16 run report", "FAILED", "Test FAILED", "LOW",
                            "Average loop counts per channel", "1200 to 2400", "TTL input display"})
    EXPECT_NE(text.find(words), std::string::npos) << words << " is not in the PDF:\n" << text;
  // Every page is drawn: pdftoppm renders each one to a picture with something on it.
  ASSERT_EQ(testing_support::run_command(
                {"pdftoppm", "-r", "30", "-png", pdf.string(), (folder.path() / "page").string()},
                folder.path() / "ppm.out", folder.path() / "ppm.err"),
            0);
  int pages = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.path().filename().string().rfind("page", 0) != 0) continue;
    ++pages;
    const auto image = testing_support::read_png(entry.path());
    ASSERT_TRUE(image);
    int dark = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) dark += image->at(x, y).r < 128;
    EXPECT_GT(dark, 100) << entry.path();
  }
  EXPECT_GE(pages, 1);
}

TEST(RunPageInBrowser, NamesFromOutsideAreTextNotMarkup) {
  ScratchFolder folder;
  // A bench file whose name holds a tag, an ampersand, both quotes and a control character.
  const std::string name = "we<b>ird&\"'\x01.toml";
  fs::copy_file(kBenchDir + "/tervo16-healthy.toml", folder.path() / name);
  PageRun run(folder, "relaytest16",
              {"--sim=" + (folder.path() / name).string(), "--fast",
               "--dut=<i>SN</i>&amp;\"'<script>x()</script>"});
  ASSERT_EQ(run.status, 0) << run.errors;
  HeadlessBrowser browser;
  const std::string dom = browser.dump_dom(run.page);
  ASSERT_FALSE(dom.empty()) << browser.last_errors();
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  EXPECT_EQ(dom.find("<i>"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  // The browser serialises text with &, < and > as references and the quotes as they are.
  EXPECT_NE(dom.find("we&lt;b&gt;ird&amp;\"'\\x01.toml"), std::string::npos) << dom;
  EXPECT_NE(dom.find("&lt;i&gt;SN&lt;/i&gt;&amp;amp;\"'&lt;script&gt;x()&lt;/script&gt;"),
            std::string::npos);
  EXPECT_NE(dom.find("id=\"outcome\">PASSED<"), std::string::npos);
}

// Relay 3 stuck on: every channel of its byte wraps, and the page says why beside the chart; the
// Tervo-16 has no TTL register, so its samples (all FF) get a line and no lanes. A Tervo-8 under
// the same program has the register (and no upper byte), and a healthy Tervo-16 wraps nothing.
TEST(RunPageInBrowser, AWrappedByteIsExplainedAndABoardWithoutTtlGetsNoLanes) {
  const struct {
    const char* bench;
    const char* wrapped;  // the note's channels, or nullptr for none
    const char* whole;    // the bytes all of whose channels wrapped
    bool ttl_lanes;
  } cases[] = {
      {"tervo16-relay3-stuck-on", "channels 0, 1, 2, 3, 4, 5, 6, 7. ", "0 to 7", false},
      {"tervo16-healthy", nullptr, nullptr, false},
      // No upper byte at all: channels 8 to 15 never follow.
      {"tervo8-healthy", "channels 8, 9, 10, 11, 12, 13, 14, 15. ", "8 to 15", true},
  };
  HeadlessBrowser browser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bench);
    ScratchFolder folder;
    PageRun run(folder, "relaytest16", {"--sim=" + kBenchDir + "/" + c.bench + ".toml", "--fast"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string dom = browser.dump_dom(run.page);
    ASSERT_FALSE(dom.empty()) << browser.last_errors();
    const auto response = dom.substr(dom.find("id=\"response-time\""));
    const auto note = response.find("id=\"response-wrapped\"");
    if (c.wrapped) {
      ASSERT_NE(note, std::string::npos);
      // Beside the chart: before the table of the counts.
      EXPECT_LT(note, response.find("id=\"response-table\""));
      const auto text = response.substr(note, response.find("</p>", note) - note);
      EXPECT_NE(text.find(c.wrapped), std::string::npos) << text;
      EXPECT_NE(text.find("fails every channel of that byte. All of channels " +
                          std::string(c.whole) + " wrapped: that is one input of the byte"),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(note, std::string::npos);
    }
    const auto ttl = dom.substr(dom.find("id=\"ttl-display\""));
    EXPECT_EQ(ttl.find("id=\"ttl-values\"") != std::string::npos, c.ttl_lanes);
    EXPECT_EQ(ttl.find("<svg") != std::string::npos, c.ttl_lanes);
    EXPECT_EQ(ttl.find("The Tervo-16 has no TTL input register") != std::string::npos,
              !c.ttl_lanes);
  }
}

TEST(RunPageInBrowser, CospollShowsTheFailingChecksTally) {
  ScratchFolder folder;
  PageRun run(
      folder, "cospoll",
      {"--sim=" + kBenchDir + "/quarn16-latch-a-misses-bit-2.toml", "--fast", "--passes=100000"},
      "");
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto checks = run.json()["tests"][0]["checks"];
  HeadlessBrowser browser;
  const std::string dom = browser.dump_dom(run.page);
  ASSERT_FALSE(dom.empty()) << browser.last_errors();
  EXPECT_NE(dom.find("id=\"outcome\">FAILED<"), std::string::npos);
  const auto table = dom.substr(dom.find("id=\"cos-checks\""));
  for (int check = 1; check <= 4; ++check) {
    const auto failures = checks[static_cast<std::size_t>(check - 1)]["failures"].get<int>();
    const std::string row = failures ? "<tr class=\"marked\"><td>" + std::to_string(check) +
                                           "</td><td class=\"mark\">" + std::to_string(failures)
                                     : "<tr><td>" + std::to_string(check) + "</td><td>0";
    EXPECT_NE(table.find(row), std::string::npos) << row;
  }
  // The tally over the run ends at the last pass with the whole count.
  const auto tally = dom.substr(dom.find("id=\"cos-tally\""));
  EXPECT_NE(tally.find("<tr><td>100000</td><td>" +
                       std::to_string(checks[0]["failures"].get<int>()) + "</td><td>0</td><td>" +
                       std::to_string(checks[2]["failures"].get<int>()) + "</td><td>0</td></tr>"),
            std::string::npos);
}

}  // namespace

namespace {

// A line's runs in a database of its own, the page made of them by benchstation-results.
TEST(LinePageInBrowser, YieldPerDayAndProgramTheFailingChannelsAndTheLatestRuns) {
  ScratchFolder folder;
  const std::string database = (folder.path() / "line.sqlite").string();
  const char* benches[] = {"tervo16-filter5-missing", "tervo16-healthy", "tervo16-filter5-missing"};
  int serial = 0;
  for (const char* bench : benches) {
    const int status = testing_support::run_command(
        {kBinDir + "/relaytest16", "--sim=" + kBenchDir + "/" + bench + ".toml", "--fast",
         "--results=" + database, "--dut=<b>SN-" + std::to_string(++serial) + "</b>&"},
        folder.path() / "out", folder.path() / "err", folder.write("keys", "12345678"));
    ASSERT_EQ(status, 0) << read_text(folder.path() / "err");
  }
  const fs::path page = folder.path() / "line.html";
  ASSERT_EQ(
      testing_support::run_command({kBinDir + "/benchstation-results", "--results=" + database,
                                    "report", "--program=relaytest16", "--html=" + page.string()},
                                   folder.path() / "out", folder.path() / "err"),
      0)
      << read_text(folder.path() / "err");
  HeadlessBrowser browser;
  const std::string dom = browser.dump_dom(page);
  ASSERT_FALSE(dom.empty()) << browser.last_errors();
  EXPECT_NE(dom.find("3 runs, 1 passed, 2 failed; only the runs of program relaytest16."),
            std::string::npos);
  EXPECT_NE(dom.find("id=\"line-yield\">33.3 % first-pass yield<"), std::string::npos);
  // The days' rows hold every run once (a run after midnight UTC starts a day of its own).
  const auto day_start = dom.find("id=\"yield-per-day\"");
  const auto day = dom.substr(day_start, dom.find("id=\"per-program\"") - day_start);
  const std::regex day_row(
      R"re(<tr><td class="name">\d{4}-\d\d-\d\d</td><td>(\d+)</td><td>(\d+)</td><td[^>]*>(\d+)</td>)re");
  int runs = 0, passed = 0, failed = 0;
  for (auto it = std::sregex_iterator(day.begin(), day.end(), day_row);
       it != std::sregex_iterator(); ++it)
    runs += std::stoi((*it)[1]), passed += std::stoi((*it)[2]), failed += std::stoi((*it)[3]);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(failed, 2);
  const auto program = dom.substr(dom.find("id=\"yield-per-program\""));
  EXPECT_NE(program.find("<td class=\"name\">relaytest16</td><td>3</td><td>1</td>"),
            std::string::npos);
  // The heat map's first row is channel 5, LOW in both failing runs and nothing else.
  const auto map = dom.substr(dom.find("data-board=\"Tervo-16\""));
  EXPECT_TRUE(std::regex_search(
      map,
      std::regex(
          R"re(^[^]*?<tr><th>5</th><td class="heat" style="[^"]*">2</td><td class="heat">0</td><td class="heat">0</td><td class="heat">0</td><td>2</td></tr>)re")))
      << map.substr(0, 600);
  // The latest runs, newest first, their names as text.
  const auto latest = dom.substr(dom.find("id=\"latest-runs\""));
  const auto third = latest.find("&lt;b&gt;SN-3&lt;/b&gt;&amp;");
  const auto first = latest.find("&lt;b&gt;SN-1&lt;/b&gt;&amp;");
  ASSERT_NE(third, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(third, first);
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
}

// Four runs of three DUTs, one of them retested after it failed: two of the four runs passed
// (pass rate 50.0 %), one DUT of three passed its first run (first-pass yield 33.3 %). The
// command's table, its --json and the line page give each figure under its own name.
TEST(LinePageCommand, PassRateAndFirstPassYieldAgreeAcrossTheTableTheJsonAndThePage) {
  ScratchFolder folder;
  const std::string database = (folder.path() / "line.sqlite").string();
  const struct {
    const char* bench;
    const char* dut;
  } runs[] = {{"tervo16-healthy", "SN-1"},
              {"tervo16-filter5-missing", "SN-2"},
              {"tervo16-healthy", "SN-2"},
              {"tervo16-filter5-missing", "SN-3"}};
  for (const auto& run : runs) {
    ASSERT_EQ(testing_support::run_command(
                  {kBinDir + "/relaytest16", "--sim=" + kBenchDir + "/" + run.bench + ".toml",
                   "--fast", "--results=" + database, std::string("--dut=") + run.dut},
                  folder.path() / "out", folder.path() / "err", folder.write("keys", "12345678")),
              0)
        << read_text(folder.path() / "err");
  }
  const auto results = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {kBinDir + "/benchstation-results", "--results=" + database});
    EXPECT_EQ(testing_support::run_command(words, folder.path() / "out", folder.path() / "err"), 0)
        << read_text(folder.path() / "err");
    return read_text(folder.path() / "out");
  };
  const auto table = results({"yield"});
  EXPECT_NE(table.find("FIRST-PASS YIELD\n"), std::string::npos) << table;
  EXPECT_TRUE(
      std::regex_search(table, std::regex(R"(\nrelaytest16 +4 +2 +2 +0 +0 +3 +1 +33\.3%\n)")))
      << table;
  const auto json = nlohmann::json::parse(results({"yield", "--json"}));
  ASSERT_EQ(json.size(), 1u) << json;
  EXPECT_DOUBLE_EQ(json[0]["first_pass_yield"].get<double>(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(json[0]["pass_rate"].get<double>(), 0.5);
  const fs::path page = folder.path() / "line.html";
  results({"report", "--html=" + page.string()});
  const auto html = read_text(page);
  EXPECT_NE(html.find("id=\"line-yield\">33.3 % first-pass yield<"), std::string::npos);
  EXPECT_NE(html.find("<p id=\"line-figures\">Pass rate 50.0 %: the runs that passed, retests "
                      "too. First-pass yield 33.3 %: of the 3 DUTs first tested here, the 1 that "
                      "passed their first run.</p>"),
            std::string::npos);
  const auto program = html.substr(html.find("id=\"yield-per-program\""));
  EXPECT_NE(program.find("<th>Pass rate</th><th>First-pass yield</th>"), std::string::npos);
  EXPECT_NE(program.find("<td class=\"name\">relaytest16</td><td>4</td><td>2</td><td "
                         "class=\"mark\">2</td><td>0</td><td>0</td><td>50.0 %</td><td>33.3 "
                         "%</td></tr>"),
            std::string::npos)
      << program.substr(0, 800);
}

TEST(LinePageCommand, ReportNeedsAPageFileAndTheOptionIsOnlyForIt) {
  ScratchFolder folder;
  const struct {
    std::vector<std::string> words;
    const char* line;
  } cases[] = {
      {{"report"}, "benchstation-results: 'report' writes a page: give it --html=FILE"},
      {{"list", "--html=x.html"}, "benchstation-results: option '--html' is not for 'list'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {kBinDir + "/benchstation-results",
                                     "--results=" + (folder.path() / "db.sqlite").string()};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(testing_support::run_command(argv, folder.path() / "out", folder.path() / "err"), 2);
    const std::string errors = read_text(folder.path() / "err");
    EXPECT_EQ(errors.substr(0, errors.find('\n')), c.line) << errors;
  }
}

}  // namespace
