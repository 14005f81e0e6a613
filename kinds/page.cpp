// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/page.h"

#include "output/html_page.h"

namespace kinds {

namespace html = output::html;

namespace {

// Holds what the sections of all kinds share: the heading, the result cell and the choice of the
// kind's own drawing. A result has three states, and an empty one is worded by whether the kind
// can give a verdict at all.
const char* no_result_word(Kind kind) {
  return has_verdict(kind) ? "not judged" : "no verdict";
}

}  // namespace

// The heading uses this same id, so links built from it find their section.
std::string section_id(Kind kind) {
  return test_name(kind);
}

// Leaves the section element open; the caller adds the body and must close it.
std::string open_section(const Test& test) {
  std::string out = "<section id=\"" + section_id(test.kind()) + "\">\n<h2>" +
                    test_title(test.kind()) + " <span class=\"result\">";
  const std::optional<bool> passed = test.passed();
  // The empty case is tested first because *passed may be read only when there is a value.
  out += !passed
             ? std::string("<span class=\"result-none\">") + no_result_word(test.kind()) + "</span>"
         : *passed ? "<span class=\"result-pass\">PASSED</span>"
                   : "<span class=\"result-fail\">FAILED</span>";
  out += "</span><span class=\"when\">bench time " + html::bench_seconds(test.started_ns) + " to " +
         html::bench_seconds(test.ended_ns) +
         (test.completed ? "" : ", the run ended in this test") + "</span></h2>\n";
  return out;
}

std::string result_cell(const Test& test) {
  const std::optional<bool> passed = test.passed();
  if (!passed)
    return std::string("<td class=\"result-none\">") + no_result_word(test.kind()) + "</td>";
  return *passed ? "<td class=\"result-pass\">PASSED</td>"
                 : "<td class=\"result-fail\">FAILED</td>";
}

std::string test_section(const Test& test, const PageContext& page) {
  // The type held in test.result picks the section overload, so a kind added to the variant needs
  // an overload of its own before this compiles.
  return std::visit([&](const auto& result) { return section(result, test, page); }, test.result);
}

}  // namespace kinds
