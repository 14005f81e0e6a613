// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_record.h"

#include <algorithm>

namespace record {

// Turns recorded results into verdicts and gives the fixed words for tests and outcomes.
// RunRecord::outcome() asks each test for passed(), which works its answer out afresh from the
// recorded rows, steps or checks, or hands back the verdict read from the screen. Nothing is
// cached, so an answer reflects the record as it stands at the call.
std::optional<bool> TestRecord::passed() const {
  switch (kind) {
    case Kind::loopback:
      if (std::any_of(rows.begin(), rows.end(),
                      [](const LoopbackRow& row) { return !row.differing_bits.empty(); }))
        return false;
      if (rows.empty()) return std::nullopt;
      return true;
    case Kind::response_time:
      return verdict;
    case Kind::interrupt:
      if (std::any_of(steps.begin(), steps.end(),
                      [](const InterruptStep& step) { return step.failed > 0; }))
        return false;
      if (steps.empty()) return std::nullopt;
      return true;
    case Kind::ttl_display:
      return std::nullopt;
    case Kind::cos_poll:
      // The four checks exist from the start, so there is no empty case: a poll without failures
      // answers true even before its first pass.
      return std::none_of(checks.begin(), checks.end(),
                          [](const CosCheck& check) { return check.failures > 0; });
  }
  return std::nullopt;
}

const char* test_name(TestRecord::Kind kind) {
  switch (kind) {
    case TestRecord::Kind::loopback:
      return "loopback";
    case TestRecord::Kind::response_time:
      return "response-time";
    case TestRecord::Kind::interrupt:
      return "interrupt";
    case TestRecord::Kind::ttl_display:
      return "ttl-display";
    case TestRecord::Kind::cos_poll:
      return "cos-poll";
  }
  return "?";
}

RunRecord::Outcome RunRecord::outcome() const {
  // The order ranks the outcomes: a run with an error line that a signal also ended is ERROR, not
  // ABORTED, and either hides a failed test.
  if (!errors.empty() || ended == "error") return Outcome::error;
  if (ended == "keyboard-closed" || ended.rfind("signal", 0) == 0) return Outcome::aborted;
  for (const auto& test : tests) {
    // A nullopt compares unequal to false, so a test without a verdict does not fail the run.
    if (test.passed() == false) return Outcome::fail;
  }
  return Outcome::pass;
}

const char* outcome_name(RunRecord::Outcome outcome) {
  switch (outcome) {
    case RunRecord::Outcome::pass:
      return "PASS";
    case RunRecord::Outcome::fail:
      return "FAIL";
    case RunRecord::Outcome::aborted:
      return "ABORTED";
    case RunRecord::Outcome::error:
      return "ERROR";
  }
  return "?";
}

}  // namespace record
