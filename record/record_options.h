// SPDX-License-Identifier: GPL-2.0-or-later
// The values of the options that say what a run keeps (--dut) and how long cospoll polls
// (--passes, --seconds). Each check gives the value, or the one line that says what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "station/result.h"

namespace record {

// The unit under test's name: free text, but no control characters (it goes into files that other
// tools read line by line) and UTF-8 (the report is JSON), of at most kLongestDut bytes (a
// serial or a name, not a document).
inline constexpr std::size_t kLongestDut = 4096;
station::Result<station::Done> check_dut(const std::string& dut);

// A count of passes: a whole number from 1.
station::Result<std::uint64_t> parse_passes(const std::string& text);

// Seconds of bench time, decimals allowed, more than 0 and at most a year; in nanoseconds.
station::Result<std::uint64_t> parse_seconds(const std::string& text);

}  // namespace record
