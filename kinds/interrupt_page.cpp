// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/page.h"
#include "output/html_page.h"

namespace kinds {

namespace html = output::html;

// Draws the section of an interrupt test: a summary, a grid of the kept passes by step, and a
// table of totals per step. The grid reads the letters in pass_steps, which stop at
// kMaxKeptPasses, while the table reads the counts in steps, which cover the whole run. The
// section opened by open_section is closed on both ways out.
std::string section(const Interrupt& result, const Test& test, const PageContext&) {
  std::string out = open_section(test);
  out += "<p>Each step sets one relay and waits up to " + std::to_string(Interrupt::kLimitMs) +
         " ms for the board's interrupt. " + std::to_string(result.passes) + " pass" +
         (result.passes == 1 ? "" : "es") + " begun, " + std::to_string(result.interrupts_taken) +
         " interrupts taken.</p>\n";
  // Absent when no step saw an interrupt before its line was shown. Dividing by 1e6 turns
  // nanoseconds into milliseconds.
  if (result.longest_latency_ns)
    out += "<p id=\"interrupt-latency\">The slowest interrupt came " +
           html::fixed(static_cast<double>(*result.longest_latency_ns) / 1e6, 3) +
           " ms after its step set the relay.</p>\n";
  // Without steps the grid would have no columns, so the section is closed here.
  if (result.steps.empty()) return out + "<p>No step ended.</p>\n</section>\n";
  out +=
      "<div class=\"figure\">\n<table class=\"grid\" id=\"interrupt-grid\"><caption>Steps per "
      "pass: P passed, F failed</caption><tr><th>Pass</th>";
  // The columns are the steps seen in the whole run, so a single pass may have fewer results than
  // there are columns.
  for (const auto& step : result.steps) out += "<th>" + std::to_string(step.step) + "</th>";
  out += "</tr>\n";
  for (std::size_t pass = 0; pass < result.pass_steps.size(); ++pass) {
    out += "<tr><th>" + std::to_string(pass + 1) + "</th>";
    const std::string& results = result.pass_steps[pass];
    // Letters are matched to steps by position. A pass that ended early leaves the rest blank:
    // "PPF" under 16 columns gives 13 cells marked as not reached.
    for (std::size_t step = 0; step < result.steps.size(); ++step) {
      if (step >= results.size()) {
        out += "<td title=\"not reached\"></td>";
      } else if (results[step] == 'P') {
        out += "<td class=\"passed\">P</td>";
      } else {
        out += "<td class=\"failed\">F</td>";
      }
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
  out +=
      "<table id=\"interrupt-steps\"><caption>Passes per step</caption><tr><th>Step</th>"
      "<th>Passed</th><th>Failed</th><th>First failure</th></tr>\n";
  for (const auto& step : result.steps) {
    out +=
        "<tr" + std::string(step.failed ? " class=\"marked\"" : "") + "><td>" +
        std::to_string(step.step) + "</td><td>" + std::to_string(step.passed) + "</td><td" +
        (step.failed ? " class=\"mark\"" : "") + ">" + std::to_string(step.failed) + "</td><td>" +
        (step.first_failure_ns ? html::bench_seconds(*step.first_failure_ns) : "") + "</td></tr>\n";
  }
  out += "</table>\n</div>\n";
  // Tells the reader why the table's counts can add up to more than the grid shows.
  if (result.pass_steps_truncated)
    out += "<p class=\"note\">The grid shows the first " + std::to_string(kMaxKeptPasses) +
           " passes; the table counts them all.</p>\n";
  return out + "</section>\n";
}

}  // namespace kinds
