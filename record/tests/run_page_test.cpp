// SPDX-License-Identifier: GPL-2.0-or-later
// The run's page as text: names from outside never become markup, a wrapped count is shown as
// one, the interrupt grid and the cospoll tally hold what the record holds, and the page asks
// for nothing outside itself.
#include "record/run_page.h"

#include <gtest/gtest.h>

#include <string>

#include "output/html_page.h"
#include "record/run_record.h"

namespace {

using record::RunRecord;
using record::TestRecord;

TEST(HtmlText, OutsideTextIsNeverMarkup) {
  // An ampersand is escaped even where the input already looks like an entity, so the page shows
  // exactly what was given. Controls, the override and a stray byte that is not UTF-8 become
  // visible escapes, while other valid UTF-8 passes through.
  const struct {
    const char* outside;
    const char* shown;
  } cases[] = {
      {"SN-0042", "SN-0042"},
      {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
      {"a&amp;b", "a&amp;amp;b"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
      {"line\nbreak\x1b[31m", "line\\x0Abreak\\x1B[31m"},
      {"\xe2\x80\xae"
       "evil",
       "\\u202Eevil"},  // a right-to-left override
      {"stray \xff byte", "stray \\xFF byte"},
      {"M\xc3\xbcller", "M\xc3\xbcller"},
  };
  for (const auto& c : cases) EXPECT_EQ(output::html::text(c.outside), c.shown) << c.outside;
}

// The limits use the factors 4 and 8 that stuck_relay_run sets on the test, so the two must be
// changed together: a no_filters of 300 gives a band of 1200 to 2400.
kinds::ResponseChannel channel(int number, int no_filters, int filters, const char* mark) {
  return {number, no_filters, filters, mark, no_filters * 4.0, no_filters * 8.0, 0};
}

TestRecord completed(kinds::Result result) {
  TestRecord test(std::move(result));
  test.completed = true;
  return test;
}

RunRecord stuck_relay_run() {
  RunRecord run;
  run.program = "relaytest16";
  run.version = "1.0";
  run.bench = "/benches/<x>.toml";
  run.dut = "SN\"<script>alert(1)</script>";
  run.station = "host&co";
  run.operator_name = "op";
  kinds::ResponseTime response;
  response.low_factor = 4;
  response.high_factor = 8;
  response.verdict = false;
  // Channel 0 has a wrapped, negative count; channel 1's 1500 lies inside its band of 1200 to
  // 2400; channel 2's 3000 lies above the same band, hence HIGH.
  response.channels = {channel(0, -6552, -6552, "HIGH"), channel(1, 300, 1500, ""),
                       channel(2, 300, 3000, "HIGH")};
  run.tests.push_back(completed(response));
  kinds::Interrupt irq;
  // The counts and the letters below describe the same two passes: step 0 failed in the first
  // ("FP") and passed in the second ("PP"), step 1 passed in both.
  irq.steps = {{0, 1, 1, 5}, {1, 2, 0, {}}};
  irq.passes = 2;
  irq.pass_steps = {"FP", "PP"};
  run.tests.push_back(completed(irq));
  return run;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(RunPage, NamesFromOutsideAreEscapedEverywhereTheyAppear) {
  const std::string page = record::run_page_html(stuck_relay_run());
  // The page has no script of its own, so a "<script" here would have come from the dut's name.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<x>"), std::string::npos);
  // In the title and the header alike.
  EXPECT_EQ(occurrences(page, "SN&quot;&lt;script&gt;alert(1)&lt;/script&gt;"), 2u);
  EXPECT_NE(page.find("simulated bench /benches/&lt;x&gt;.toml"), std::string::npos);
  EXPECT_NE(page.find("host&amp;co"), std::string::npos);
}

TEST(RunPage, AsksForNothingOutsideItselfAndRunsNothing) {
  const std::string page = record::run_page_html(stuck_relay_run());
  // Under this content security policy a browser loads nothing that the policy does not expressly
  // allow; the list below checks that the markup does not even ask.
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  for (const char* reach : {"<script", " src=", "<link", "url(http", "@import", "href=\"http"})
    EXPECT_EQ(page.find(reach), std::string::npos) << reach;
  // Its links lead to its own sections.
  for (auto at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1))
    EXPECT_EQ(page[at + 6], '#') << page.substr(at, 40);
}

TEST(RunPage, AWrappedCountIsShownAsNeverFollowedNotAsANumberOnTheChart) {
  const std::string page = record::run_page_html(stuck_relay_run());
  EXPECT_NE(
      page.find("<td class=\"wrapped\" title=\"shown as -6552\">wrapped: never followed</td>"),
      std::string::npos);
  EXPECT_EQ(page.find(">-6552<"), std::string::npos);
  EXPECT_NE(page.find("Count wrapped, input never followed: channel 0."), std::string::npos);
  // Channel 0 gets the hatching and no average of its own; channel 2 is marked HIGH.
  const auto zero = page.find("<g class=\"channel\" data-channel=\"0\">");
  const auto one = page.find("<g class=\"channel\" data-channel=\"1\">");
  ASSERT_NE(zero, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  // The text from channel 0's group up to channel 1's is channel 0's own column, so the circles
  // and bands of its neighbours cannot upset the absences checked below.
  const std::string column = page.substr(zero, one - zero);
  EXPECT_NE(column.find("fill=\"url(#wrapped)\""), std::string::npos);
  EXPECT_EQ(column.find("<circle"), std::string::npos);
  EXPECT_EQ(column.find("class=\"band\""), std::string::npos);
  EXPECT_NE(page.find("channel 2 HIGH: filters 3000, band 1200 to 2400"), std::string::npos);
  // Channel 0 is marked HIGH too, but being wrapped it draws no circle, so channel 2's is the only
  // one.
  EXPECT_EQ(occurrences(page, "<circle class=\"filters marked\""), 1u);
}

TEST(RunPage, InterruptGridHasEachPassesStepsInOrder) {
  const std::string page = record::run_page_html(stuck_relay_run());
  EXPECT_NE(page.find("<tr><th>1</th><td class=\"failed\">F</td><td class=\"passed\">P</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><th>2</th><td class=\"passed\">P</td><td class=\"passed\">P</td></tr>"),
            std::string::npos);
}

TEST(RunPage, OutcomeIsInWordsAndColour) {
  // The third case has a failing test as well, yet shows ABORTED: how the run ended outranks its
  // results.
  const struct {
    const char* ended;
    std::vector<std::string> errors;
    bool failing_test;
    const char* shown;
  } cases[] = {
      {"completed", {}, false, "<span class=\"verdict pass\" id=\"outcome\">PASSED</span>"},
      {"completed", {}, true, "<span class=\"verdict fail\" id=\"outcome\">FAILED</span>"},
      {"keyboard-closed",
       {},
       true,
       "<span class=\"verdict aborted\" id=\"outcome\">ABORTED</span>"},
      {"completed",
       {"no board answered"},
       false,
       "<span class=\"verdict error\" id=\"outcome\">ERROR</span>"},
  };
  for (const auto& c : cases) {
    RunRecord run;
    run.program = "cospoll";
    run.ended = c.ended;
    run.errors = c.errors;
    kinds::CosPoll poll;
    poll.passes = 10;
    if (c.failing_test) {
      poll.checks[1].failures = 3;
      // Two runs of four passes with 1 and 2 failures of the second check, which add up to the 3
      // set above.
      poll.tally_bins = {{0, 1, 0, 0}, {0, 2, 0, 0}};
      poll.tally_bin_passes = 4;
    }
    run.tests.push_back(TestRecord(poll));
    const std::string page = record::run_page_html(run);
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.shown;
    for (const auto& error : c.errors)
      EXPECT_NE(page.find("<li>" + error + "</li>"), std::string::npos);
    if (c.failing_test) {
      // The tally so far after the runs of four passes, and at the last pass.
      EXPECT_NE(page.find("<tr><td>4</td><td>0</td><td>1</td><td>0</td><td>0</td></tr>"),
                std::string::npos);
      // The rows are cumulative: 1 + 2 = 3. The last one is labelled with the run's 10 passes, not
      // with 2 times 4.
      EXPECT_NE(page.find("<tr><td>10</td><td>0</td><td>3</td><td>0</td><td>0</td></tr>"),
                std::string::npos);
    }
  }
}

}  // namespace
