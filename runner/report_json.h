// SPDX-License-Identifier: GPL-2.0-or-later
// The --report file: a run record as JSON.
#pragma once

#include <string>

#include "runner/run_record.h"

namespace runner {

// The whole report, ending with a line end.
std::string report_json(const RunRecord& record);

}  // namespace runner
