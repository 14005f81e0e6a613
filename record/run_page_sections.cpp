// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_page_sections.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <numeric>

#include "output/html_page.h"
#include "record/response_chart.h"
#include "record/run_page_figures.h"

namespace record {

namespace html = output::html;

namespace {

// Writes the HTML section of each kind of test: a heading with the result and the bench time, then
// tables, notes and, for some kinds, a drawing. The section functions begin with open_section,
// which leaves the section element open, so each of their return paths has to close it, the early
// ones for a test without data included. Those early returns also keep later code from working on
// empty lists. The numbers come ready from the test record; apart from the totals of
// cos_tally_points, the code here chiefly chooses wording, marks and blank cells.
std::string open_section(const TestRecord& test) {
  std::string out = "<section id=\"" + section_id(test.kind) + "\">\n<h2>" + test_title(test.kind) +
                    " <span class=\"result\">";
  const std::optional<bool> passed = test.passed();
  out += !passed ? std::string("<span class=\"result-none\">") +
                       (test.kind == TestRecord::Kind::ttl_display ? "no verdict" : "not judged") +
                       "</span>"
         : *passed ? "<span class=\"result-pass\">PASSED</span>"
                   : "<span class=\"result-fail\">FAILED</span>";
  out += "</span><span class=\"when\">bench time " + html::bench_seconds(test.started_ns) + " to " +
         html::bench_seconds(test.ended_ns) +
         (test.completed ? "" : ", the run ended in this test") + "</span></h2>\n";
  return out;
}

// The separator depends on whether out is still empty, so no comma leads or trails: 3 and 7 give
// "3, 7", and an empty list gives "none".
std::string list(const std::vector<int>& numbers) {
  std::string out;
  for (const int number : numbers) out += (out.empty() ? "" : ", ") + std::to_string(number);
  return out.empty() ? "none" : out;
}

}  // namespace

// The id depends on the kind alone and is written into an attribute unescaped, so a test's name
// must be fit for an HTML id. Links to a section have to use the same string.
std::string section_id(TestRecord::Kind kind) {
  return test_name(kind);
}

// Titles are put into the page without escaping and must stay free of markup characters. A new
// kind needs a case here, or its heading reads "?".
std::string test_title(TestRecord::Kind kind) {
  switch (kind) {
    case TestRecord::Kind::loopback:
      return "Loopback";
    case TestRecord::Kind::response_time:
      return "Response time";
    case TestRecord::Kind::interrupt:
      return "Interrupt";
    case TestRecord::Kind::ttl_display:
      return "TTL input display";
    case TestRecord::Kind::cos_poll:
      return "Change-of-state poll";
  }
  return "?";
}

// Returns the whole cell, tags included. Its wording repeats that of open_section, so a change to
// one belongs in the other. The TTL display says "no verdict" where other kinds without a result
// say "not judged".
std::string result_cell(const TestRecord& test) {
  const std::optional<bool> passed = test.passed();
  if (!passed)
    return std::string("<td class=\"result-none\">") +
           (test.kind == TestRecord::Kind::ttl_display ? "no verdict" : "not judged") + "</td>";
  return *passed ? "<td class=\"result-pass\">PASSED</td>"
                 : "<td class=\"result-fail\">FAILED</td>";
}

std::string loopback_section(const TestRecord& test) {
  std::string out = open_section(test);
  if (test.rows.empty()) return out + "<p>No pattern was read back.</p>\n</section>\n";
  // The first row's length sets the column headings for the whole table, so the rows are expected
  // to be of one length. The early return above makes front() valid.
  const std::size_t width = test.rows.front().written.size();
  out +=
      "<p>Each pattern is written to the relays and read back from the inputs; a channel whose "
      "input differs from its relay is marked.</p>\n";
  out +=
      "<table class=\"bits\" id=\"loopback-matrix\"><caption>Written and read bits per pattern, "
      "channel " +
      std::to_string(width - 1) + " on the left</caption>\n<tr><th>Pattern</th><th></th>";
  // The text has the highest channel first, so the headings count down: a width of 16 gives 15 to
  // 0.
  for (std::size_t digit = 0; digit < width; ++digit)
    out += "<th>" + std::to_string(width - 1 - digit) + "</th>";
  out += "<th class=\"name\">Differing channels</th></tr>\n";
  int number = 0;
  for (const auto& row : test.rows) {
    ++number;
    const bool differs = !row.differing_bits.empty();
    // A pattern takes two table rows. Its number and its list of differing channels span both, so
    // the second row holds only the "read" heading and the bits; adding either cell there would
    // push the columns out of line.
    out += "<tr" + std::string(differs ? " class=\"marked\"" : "") + "><th rowspan=\"2\">" +
           std::to_string(number) + "</th><th>written</th>";
    for (const char bit : row.written) out += std::string("<td>") + bit + "</td>";
    out += "<td class=\"name" + std::string(differs ? " mark" : "") + "\" rowspan=\"2\">" +
           list(row.differing_bits) + "</td></tr>\n<tr" + (differs ? " class=\"marked\"" : "") +
           "><th>read</th>";
    for (std::size_t digit = 0; digit < row.read.size(); ++digit) {
      // Turns a position in the text into a channel number, because differing_bits holds channels,
      // not positions. In a 16-digit row, digit 0 is channel 15 and digit 13 is channel 2.
      const int channel = static_cast<int>(row.read.size() - 1 - digit);
      const bool bad = std::find(row.differing_bits.begin(), row.differing_bits.end(), channel) !=
                       row.differing_bits.end();
      out += bad ? "<td class=\"differs\" title=\"channel " + std::to_string(channel) +
                       " differs\">" + row.read[digit] + "</td>"
                 : std::string("<td>") + row.read[digit] + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n</section>\n";
}

// Why a count wraps: a channel's reads end only when its whole input byte reads back the pattern,
// so one bit of the byte that does not follow holds every channel of that byte.
std::string wrapped_note(const std::vector<ResponseChannel>& channels) {
  std::string wrapped;
  int count = 0;
  // Each byte is taken as wholly wrapped until one of its channels shows two good counts.
  // byte_seen is needed beside it: a byte without any rows would otherwise keep its true and be
  // reported as wrapped.
  bool byte_wrapped[2] = {true, true};
  bool byte_seen[2] = {false, false};
  for (const auto& channel : channels) {
    const int byte = channel.channel > 7 ? 1 : 0;
    byte_seen[byte] = true;
    // Either count below zero is enough, so a channel that wrapped only with the filters fitted is
    // listed too.
    if (channel.no_filters < 0 || channel.filters < 0) {
      // The count is tested before it goes up, so the first channel gets no comma.
      wrapped += (count++ ? ", " : "") + std::to_string(channel.channel);
    } else {
      byte_wrapped[byte] = false;
    }
  }
  // An empty string lets the caller append the result without asking whether anything wrapped.
  if (count == 0) return "";
  std::string whole;
  for (int byte = 0; byte < 2; ++byte) {
    // Only a byte that has rows, all of them wrapped, is named. If channels 8 to 15 all wrapped
    // and channel 2 alone did in the lower byte, the list names nine channels but whole is just "8
    // to 15".
    if (!byte_seen[byte] || !byte_wrapped[byte]) continue;
    whole += std::string(whole.empty() ? "" : " and ") + (byte ? "8 to 15" : "0 to 7");
  }
  return "<p class=\"note\" id=\"response-wrapped\">Count wrapped, the input never followed: "
         "channel" +
         std::string(count == 1 ? " " : "s ") + wrapped +
         ". A channel's reads end only when its whole input byte (channels 0 to 7, or 8 to 15) "
         "reads back the channel's pattern in all eight bits; after 32,767 reads in all the count "
         "wraps (the screen shows it negative). So one input of a byte that is stuck or never "
         "follows "
         "fails every channel of that byte" +
         (whole.empty() ? std::string(".")
                        : ". All of channels " + whole +
                              " wrapped: that is one input of the byte (the loopback matrix "
                              "above shows which), or a byte the board does not have (a "
                              "Tervo-8 has channels 0 to 7 only), not eight relays.") +
         "</p>\n";
}

std::string response_time_section(const TestRecord& test) {
  std::string out = open_section(test);
  // Shows the verdict kept in the record, which may be missing, and does not work one out from the
  // channels. It stands before the check for rows, so a test without any still states it.
  out += "<p id=\"response-verdict\">The program's verdict: <strong>" +
         std::string(!test.verdict   ? "none (the run ended before it)"
                     : *test.verdict ? "Test PASSED"
                                     : "Test FAILED") +
         "</strong>. A channel passes when its average loop count with the filters fitted lies "
         "from " +
         html::fixed(test.low_factor, 0) + " to " + html::fixed(test.high_factor, 0) +
         " times its count without them, both ends included.</p>\n";
  if (test.channels.empty()) return out + "<p>No channel's row was shown.</p>\n</section>\n";
  // The chart, its legend and the note on wrapped counts share the inner div; the table follows as
  // the figure's second part.
  out += "<div class=\"figure\">\n<div>" + response_chart_svg(test.channels);
  // Four of the legend's colours come from ResponseChartGeometry and change with it. The one for a
  // wrapped count is written out here and has to be changed by hand.
  out +=
      "<p class=\"legend\"><span><span class=\"key\" style=\"background:" +
      std::string(ResponseChartGeometry::kNoFiltersFill) +
      ";border-radius:5px\"></span>no filters</span><span><span class=\"key\" style=\"background:" +
      ResponseChartGeometry::kInBandFill +
      ";border-radius:5px\"></span>filters, in band</span><span><span class=\"key\" "
      "style=\"background:" +
      ResponseChartGeometry::kMarkedFill +
      ";border-radius:5px\"></span>filters, LOW or HIGH</span><span><span class=\"key\" "
      "style=\"background:" +
      ResponseChartGeometry::kBandFill +
      "\"></span>accepted band</span><span><span class=\"key\" style=\"background:#f6c07a\">"
      "</span>count wrapped: never followed</span></p>\n" +
      wrapped_note(test.channels) + "</div>\n";
  out +=
      "<table id=\"response-table\"><caption>Average loop counts per channel</caption><tr>"
      "<th>Channel</th><th>No filters</th><th>Filters</th><th>Accepted band</th>"
      "<th class=\"name\">Mark</th></tr>\n";
  // Makes a whole cell from a count. A negative number appears only in the cell's title, so -5
  // reads "wrapped: never followed" with "shown as -5" as its tooltip.
  const auto count = [](int value) {
    // The screen's number is kept for the curious, not shown: it is no count.
    return value < 0 ? std::string("<td class=\"wrapped\" title=\"shown as ") +
                           std::to_string(value) + "\">wrapped: never followed</td>"
                     : "<td>" + std::to_string(value) + "</td>";
  };
  for (const auto& channel : test.channels) {
    // An empty mark means there is nothing to report; any other text both highlights the row and
    // is printed in the last column.
    const bool marked = !channel.mark.empty();
    // The accepted band is a multiple of the count without filters. When that count wrapped there
    // is nothing to multiply, so the band reads "none" and the stored limits are not shown.
    out += "<tr data-channel=\"" + std::to_string(channel.channel) + "\"" +
           (marked ? " class=\"marked\"" : "") + "><td>" + std::to_string(channel.channel) +
           "</td>" + count(channel.no_filters) + count(channel.filters) + "<td>" +
           (channel.no_filters < 0
                ? std::string("none")
                : html::fixed(channel.low_limit, 0) + " to " + html::fixed(channel.high_limit, 0)) +
           "</td><td class=\"name" + (marked ? " mark" : "") + "\">" +
           (marked ? channel.mark : std::string("")) + "</td></tr>\n";
  }
  return out + "</table>\n</div>\n</section>\n";
}

std::string interrupt_section(const TestRecord& test) {
  std::string out = open_section(test);
  out += "<p>Each step sets one relay and waits up to 300 ms for the board's interrupt. " +
         std::to_string(test.interrupt_passes) + " pass" +
         (test.interrupt_passes == 1 ? "" : "es") + " begun, " +
         std::to_string(test.interrupts_taken) + " interrupts taken.</p>\n";
  if (test.steps.empty()) return out + "<p>No step ended.</p>\n</section>\n";
  out +=
      "<div class=\"figure\">\n<table class=\"grid\" id=\"interrupt-grid\"><caption>Steps per "
      "pass: P passed, F failed</caption><tr><th>Pass</th>";
  // The headings show each step's own number, but the cells below are found by position, so the
  // letters in a pass's string must be in the order of test.steps.
  for (const auto& step : test.steps) out += "<th>" + std::to_string(step.step) + "</th>";
  out += "</tr>\n";
  for (std::size_t pass = 0; pass < test.pass_steps.size(); ++pass) {
    out += "<tr><th>" + std::to_string(pass + 1) + "</th>";
    const std::string& results = test.pass_steps[pass];
    for (std::size_t step = 0; step < test.steps.size(); ++step) {
      // A pass that was cut short has a shorter string. With 8 steps and "PPF" the row shows P, P,
      // F and five blank cells; without this test the index would run past the end of the string.
      if (step >= results.size()) {
        out += "<td title=\"not reached\"></td>";
      } else if (results[step] == 'P') {
        out += "<td class=\"passed\">P</td>";
      } else {
        // Whatever is not a P is shown as a failure.
        out += "<td class=\"failed\">F</td>";
      }
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
  out +=
      "<table id=\"interrupt-steps\"><caption>Passes per step</caption><tr><th>Step</th>"
      "<th>Passed</th><th>Failed</th><th>First failure</th></tr>\n";
  for (const auto& step : test.steps) {
    // A step that has not failed has no first failure time, and its cell stays blank. One failure
    // is enough to mark the row.
    out +=
        "<tr" + std::string(step.failed ? " class=\"marked\"" : "") + "><td>" +
        std::to_string(step.step) + "</td><td>" + std::to_string(step.passed) + "</td><td" +
        (step.failed ? " class=\"mark\"" : "") + ">" + std::to_string(step.failed) + "</td><td>" +
        (step.first_failure_ns ? html::bench_seconds(*step.first_failure_ns) : "") + "</td></tr>\n";
  }
  out += "</table>\n</div>\n";
  // Only the grid is limited to the passes kept; the counts in test.steps do not depend on how
  // many rows the grid has.
  if (test.pass_steps_truncated)
    out += "<p class=\"note\">The grid shows the first " + std::to_string(kMaxKeptPasses) +
           " passes; the table counts them all.</p>\n";
  return out + "</section>\n";
}

std::string ttl_display_section(const TestRecord& test, bool register_answered) {
  std::string out = open_section(test);
  // The caller decides whether the register answered. The text states that the samples all read
  // FF, so false may be passed only when they did. The section then ends here, without lanes or a
  // table.
  if (!register_answered) {
    return out + "<p id=\"ttl-none\">" +
           (test.samples == 1 ? std::string("Its one sample")
                              : "All " + std::to_string(test.samples) + " samples") +
           " read FF. The Tervo-16 has no TTL input register (the display's heading "
           "names the Tervo-8 alone): at its address nothing answers and the bus reads FF, so on "
           "a Tervo-16 the samples say nothing of the board and no lanes are drawn. On a Tervo-8 "
           "FF is its eight TTL inputs high.</p>\n</section>\n";
  }
  out += "<p>" + std::to_string(test.samples) + " samples of the eight TTL inputs, " +
         std::to_string(test.values.size()) + " different value" +
         (test.values.size() == 1 ? "" : "s") + " in a row.</p>\n";
  // Without values there is nothing to draw, and the sentence above already gives the count as 0.
  if (test.values.empty()) return out + "</section>\n";
  out += "<div class=\"figure\">\n" + ttl_lanes_svg(test);
  out +=
      "<table id=\"ttl-values\"><caption>The values as they changed</caption><tr><th>#</th>"
      "<th>Bench time</th><th>Hex</th><th>Bits 7 to 0</th></tr>\n";
  for (std::size_t i = 0; i < test.values.size(); ++i) {
    const unsigned value = static_cast<unsigned>(std::stoul(test.values[i], nullptr, 16));
    std::string bits;
    // Takes the bits from the highest down to match the heading: A5 becomes 10100101.
    for (int bit = 7; bit >= 0; --bit) bits += (value >> bit) & 1 ? '1' : '0';
    // A value without a matching time keeps its row and gets a blank time cell.
    out += "<tr><td>" + std::to_string(i + 1) + "</td><td>" +
           (i < test.value_ns.size() ? html::bench_seconds(test.value_ns[i]) : "") + "</td><td>" +
           html::text(test.values[i]) + "</td><td>" + bits + "</td></tr>\n";
  }
  out += "</table>\n</div>\n";
  // The number of values kept is read from the list itself, so the note stays right if the limit
  // changes.
  if (test.values_truncated)
    out += "<p class=\"note\">Only the first " + std::to_string(test.values.size()) +
           " values are kept.</p>\n";
  return out + "</section>\n";
}

std::string cos_poll_section(const TestRecord& test) {
  std::string out = open_section(test);
  out += "<p>" + std::to_string(test.passes) +
         " passes; a check fails on a pass when its message is shown (limit 0).</p>\n";
  out += "<div class=\"figure\">\n" + cos_tally_svg(test);
  out +=
      "<table id=\"cos-checks\"><caption>Failures per check</caption><tr><th>Check</th>"
      "<th>Failures</th><th>First failing pass</th><th>First failure</th></tr>\n";
  // This table comes from the totals in test.checks, while the tally below is added up from the
  // bins. A check that never failed has neither a first pass nor a time, and both cells stay
  // blank.
  for (const auto& check : test.checks) {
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
  // At most ten rows, each a running total, with the last at the end of the run. A run of no
  // passes gives no points, which leaves the headings alone. The four fixed headings match the
  // four entries of TallyPoint::failures and must change with them.
  for (const auto& point : cos_tally_points(test)) {
    out += "<tr><td>" + std::to_string(point.pass) + "</td>";
    for (const auto failures : point.failures) out += "<td>" + std::to_string(failures) + "</td>";
    out += "</tr>\n";
  }
  return out + "</table>\n</div>\n</section>\n";
}

}  // namespace record
