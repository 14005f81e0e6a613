// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/run_record.h"

namespace record {

// Reduces a run to one outcome by precedence: an error outranks an abort, an abort outranks a
// failed test, and a run with no tests passes.
RunRecord::Outcome RunRecord::outcome() const {
  if (!errors.empty() || ended == "error") return Outcome::error;
  // rfind from position 0 is a prefix test, so any text after "signal" matches too.
  if (ended == "keyboard-closed" || ended.rfind("signal", 0) == 0) return Outcome::aborted;
  for (const auto& test : tests) {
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
