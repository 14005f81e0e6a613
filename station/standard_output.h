// SPDX-License-Identifier: GPL-2.0-or-later
// The programs' text to standard output. stdio keeps only that a write failed, not why, so the
// first failure's cause is kept here for the one line that names it when the program ends.
#pragma once

#include <string>
#include <string_view>

namespace station {

void write_standard_output(std::string_view text);
void flush_standard_output();

// Flushes what is pending; "" when everything written reached standard output, else the line
// that says it did not, "PROGRAM: write error on standard output: CAUSE".
std::string standard_output_error(std::string_view program);

}  // namespace station
