// SPDX-License-Identifier: GPL-2.0-or-later
// The line's page of a 10,000-run database, opened in headless Chromium: how long the browser takes
// to load, lay out and draw it (a 1280x800 screenshot), beside the same browser drawing an empty
// page, its start-up, measured in the same run. The goal is under 2 s for the page.
//
//   build/bin/line_page_render [RUNS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "results/command/line_page.h"
#include "results/database.h"
#include "results/destination.h"
#include "results/queries.h"
#include "results/run_writer.h"
#include "results/schema.h"
#include "results/tests/sample_runs.h"
#include "testing/headless_browser.h"
#include "testing/scratch_folder.h"

namespace {

// A month of a line: three programs, one board in ten retested, one run in eight failing in a
// channel of its own, now and then a run cut short.
void fill(results::Database& database, int runs) {
  for (int i = 0; i < runs; ++i) {
    results_testing::SampleRun run;
    const char* programs[] = {"relaytest16", "relaytest8", "cospoll"};
    run.program = programs[i % 3];
    run.dut = "SN-" + std::to_string(i - (i % 10 == 9 ? 1 : 0));
    run.station = "station-" + std::to_string(i % 4 + 1);
    char started[32];
    std::snprintf(started, sizeof started, "2026-11-%02dT%02d:%02d:%02d.000Z", i % 30 + 1,
                  i / 30 % 24, i % 60, i / 7 % 60);
    run.started = started;
    if (i % 8 == 3) {
      if (run.program == "cospoll") {
        run.check_failures[static_cast<std::size_t>(i % 4)] = 1 + i % 5;
      } else {
        run.low_channels = {i % (run.program == "relaytest8" ? 8 : 16)};
      }
    }
    if (i % 50 == 7) run.ended = "keyboard-closed";
    results::write_run(database, "run-" + std::to_string(i), results_testing::report_of(run));
  }
}

double seconds_to_draw(testing_support::HeadlessBrowser& browser, const std::string& page,
                       const std::string& png) {
  const auto start = std::chrono::steady_clock::now();
  if (!browser.screenshot(page, png, 1280, 800)) {
    std::fprintf(stderr, "line_page_render: Chromium did not draw %s: %s\n", page.c_str(),
                 browser.last_errors().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10'000;
  testing_support::ScratchFolder folder;
  const auto destination = results::parse_destination((folder.path() / "line.sqlite").string());
  if (!destination) return 1;
  auto database = results::open_database(*destination, true);
  results::ensure_schema(*database);
  const auto filled = std::chrono::steady_clock::now();
  fill(*database, runs);
  std::printf("%d runs written in %.1f s\n", runs,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - filled).count());

  const auto queried = std::chrono::steady_clock::now();
  results_command::LinePage page;
  page.database = "line.sqlite";
  page.generated = "2026-12-01T00:00:00.000Z";
  const results::RunFilter all;
  page.by_day = results::yield_rows(*database, all, results::YieldGroup::day);
  page.by_program = results::yield_rows(*database, all, results::YieldGroup::program);
  page.channels = results::channel_rows(*database, all);
  page.latest = results::list_runs(*database, all, 50);
  const std::string html = results_command::line_page_html(page);
  std::printf("page made in %.3f s (%zu bytes)\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - queried).count(),
              html.size());
  const std::string line = (folder.path() / "line.html").string();
  const std::string empty = (folder.path() / "empty.html").string();
  std::ofstream(line) << html;
  std::ofstream(empty) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>empty</title>"
                          "</head><body></body></html>\n";

  testing_support::HeadlessBrowser browser;
  const std::string png = (folder.path() / "shot.png").string();
  seconds_to_draw(browser, empty, png);  // the profile is made once, outside the figures
  std::vector<double> line_times, empty_times;
  for (int i = 0; i < 5; ++i) {
    empty_times.push_back(seconds_to_draw(browser, empty, png));
    line_times.push_back(seconds_to_draw(browser, line, png));
  }
  const double line_s = median(line_times), empty_s = median(empty_times);
  std::printf(
      "Chromium, median of 5: the line's page %.3f s, an empty page %.3f s (start-up), "
      "the page itself %.3f s; goal under 2 s: %s\n",
      line_s, empty_s, line_s - empty_s, line_s < 2.0 ? "met" : "NOT met");
  return 0;
}
