// SPDX-License-Identifier: GPL-2.0-or-later
// The --html file: a run record as a page to hand to a customer. The header says who ran what on
// which board and the outcome in words and colour; each test follows as a figure with its numbers
// in a table beside it.
#pragma once

#include <string>

#include "record/run_record.h"

namespace record {

std::string run_page_html(const RunRecord& record);

}  // namespace record
