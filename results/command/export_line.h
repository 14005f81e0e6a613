// SPDX-License-Identifier: GPL-2.0-or-later
// One run as `export` writes it: a JSON line of its id and its stored report's fields.
#pragma once

#include <optional>
#include <string>

namespace results_command {

// The line (with its line feed); nothing when the stored report is not a JSON object. A report
// with no run_id of its own (what a run's recording stores) is written as it is stored, on one
// line, the id put first: nothing read and written again; any other is.
std::optional<std::string> export_line(const std::string& run_id, const std::string& report);

}  // namespace results_command
