// SPDX-License-Identifier: GPL-2.0-or-later
// A stored report, already read as JSON, as 'show' prints it: the same JSON to a reader, but the
// characters that could move a terminal's cursor or reorder its line written as \u escapes, as
// the tables escape them.
#pragma once

#include <string>

namespace results_command {

// `json` must be valid JSON: inside its strings C1 controls, DEL, the line and paragraph
// separators and the bidirectional controls become \u escapes; outside them a carriage return
// (whitespace to JSON) is left out.
std::string report_for_terminal(const std::string& json);

}  // namespace results_command
