// SPDX-License-Identifier: GPL-2.0-or-later
// The --report file: a run record as JSON.
#pragma once

#include <string>

#include "record/run_record.h"

namespace record {

// The whole report, ending with a line end.
std::string report_json(const RunRecord& record);

}  // namespace record
