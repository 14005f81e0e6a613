// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_page.h"

#include "kinds/page.h"
#include "output/html_page.h"

namespace record {

namespace html = output::html;

namespace {

// Builds a run record into one HTML page: a header with the outcome, the facts of the run, a
// summary table and the error and warning lists, then a section for each test. run_page_html makes
// the header first and appends the sections in the order of record.tests, which the summary table
// follows too. The pieces are strings of finished markup, so free text from the record goes
// through html::text where it is joined in.
struct OutcomeWords {
  const char* word;
  const char* css;
};

// The word serves both the heading and the page title, the class only the heading. The return
// after the switch answers a value outside the four, so the page still gets a word.
OutcomeWords outcome_words(RunRecord::Outcome outcome) {
  switch (outcome) {
    case RunRecord::Outcome::pass:
      return {"PASSED", "pass"};
    case RunRecord::Outcome::fail:
      return {"FAILED", "fail"};
    case RunRecord::Outcome::aborted:
      return {"ABORTED", "aborted"};
    case RunRecord::Outcome::error:
      return {"ERROR", "error"};
  }
  return {"?", "none"};
}

// The outcome as a sentence: which tests failed, or why the run has no verdict.
std::string outcome_sentence(const RunRecord& record) {
  switch (record.outcome()) {
    case RunRecord::Outcome::pass:
      return "Every test the run reached passed.";
    case RunRecord::Outcome::aborted:
      return "The run was cut short (" + html::text(record.ended) +
             "): the tests it did not finish are not judged.";
    case RunRecord::Outcome::error:
      return "The run ended in an error (below): its results do not show the board.";
    // A failed run leaves the switch because its sentence has to be put together from the tests
    // below.
    case RunRecord::Outcome::fail:
      break;
  }
  std::string failed;
  for (const auto& test : record.tests) {
    // passed() may hold true, false or nothing. An empty optional compares unequal to false, so a
    // test without a verdict is skipped like a passed one. Writing !test.passed() instead would
    // list the unjudged tests and drop the failed ones.
    if (test.passed() != false) continue;
    if (!failed.empty()) failed += ", ";
    failed += "<a href=\"#" + kinds::section_id(test.kind()) + "\">" +
              kinds::test_title(test.kind()) + "</a>";
  }
  return "Failed: " + failed + ".";
}

// Joins both arguments in as they are: the caller escapes the value first, and markup in it, such
// as the span from optional_text, comes through intact.
std::string fact(const std::string& name, const std::string& value) {
  return "<dt>" + name + "</dt><dd>" + value + "</dd>";
}

// A value that is set but empty is shown as empty; the none text stands only for one that is not
// set.
std::string optional_text(const std::optional<std::string>& value, const char* none) {
  return value ? html::text(*value)
               : std::string("<span class=\"result-none\">") + none + "</span>";
}

std::string summary(const RunRecord& record) {
  if (record.tests.empty()) return "<p>The run reached no test.</p>\n";
  std::string out =
      "<table id=\"tests\"><caption>Tests in the order run</caption><tr><th class=\"name\">Test"
      "</th><th>Result</th><th>Started</th><th>Ended</th><th class=\"name\">Completed</th></tr>\n";
  for (const auto& test : record.tests) {
    // kinds::result_cell returns a whole table cell, so the strings around it close the cell
    // before and open the one after.
    out += "<tr><td class=\"name\"><a href=\"#" + kinds::section_id(test.kind()) + "\">" +
           kinds::test_title(test.kind()) + "</a></td>" + kinds::result_cell(test) + "<td>" +
           html::bench_seconds(test.started_ns) + "</td><td>" + html::bench_seconds(test.ended_ns) +
           "</td><td class=\"name\">" + (test.completed ? "yes" : "no, the run ended in it") +
           "</td></tr>\n";
  }
  return out + "</table>\n";
}

std::string header(const RunRecord& record) {
  const OutcomeWords words = outcome_words(record.outcome());
  std::string out = "<header>\n<h1>" + html::text(record.program) +
                    " run report <span class=\"verdict " + words.css + "\" id=\"outcome\">" +
                    words.word + "</span></h1>\n";
  out += "<p id=\"outcome-sentence\">" + outcome_sentence(record) +
         "</p>\n<div class=\"top\">\n<dl class=\"facts\">";
  out += fact("Program", html::text(record.program) + " " + html::text(record.version));
  out += fact("Unit under test", optional_text(record.dut, "not named"));
  // Written out here because fact() cannot put a class on the value. A record with a bench shows
  // the bench alone, even if its ports are set.
  out += "<dt>Board</dt><dd class=\"wide\">" +
         (record.bench
              ? "simulated bench " + html::text(*record.bench)
              : "the real board" + (record.ports ? ", ports through " + html::text(*record.ports)
                                                 : std::string())) +
         "</dd>";
  // A replay tested no board: the page says whose run it played back.
  if (record.replay_of)
    out += fact("Replay of", record.replay_of->empty()
                                 ? std::string("a recorded run")
                                 : "the recorded run " + html::text(*record.replay_of));
  out += fact("Station", html::text(record.station));
  out += fact("Operator", html::text(record.operator_name));
  out += fact("Started", html::text(record.started));
  out += fact("Finished", html::text(record.finished));
  out += fact("Bench time",
              html::bench_seconds(record.bench_ns) + ", clock " + html::text(record.clock));
  out += fact("Ended", html::text(record.ended) + ", outcome " +
                           std::string(outcome_name(record.outcome())) + ", exit status " +
                           std::to_string(record.exit_status));
  out += "</dl>\n" + summary(record) + "</div>\n";
  // Appends to out by reference, so the calls must stand between the summary and the closing
  // header tag. An empty list adds nothing, not even its heading.
  const auto lines = [&](const std::vector<std::string>& texts, const char* title) {
    if (texts.empty()) return;
    out += "<h3>" + std::string(title) + "</h3><ul class=\"lines\">";
    for (const auto& line : texts) out += "<li>" + html::text(line) + "</li>";
    out += "</ul>\n";
  };
  lines(record.errors, "Errors");
  lines(record.warnings, "Warnings");
  return out + "</header>\n";
}

}  // namespace

std::string run_page_html(const RunRecord& record) {
  std::string body = header(record);
  const kinds::PageContext page{record.program};
  for (const auto& test : record.tests) body += kinds::test_section(test, page);
  // A unit that is not named leaves no gap: program demo, failed, started 10:00 gives "demo FAILED
  // 10:00".
  const std::string title =
      html::text(record.program) + " " + outcome_words(record.outcome()).word +
      (record.dut ? " " + html::text(*record.dut) : "") + " " + html::text(record.started);
  return html::page(title, body);
}

}  // namespace record
