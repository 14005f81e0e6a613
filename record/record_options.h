// SPDX-License-Identifier: GPL-2.0-or-later
// The values of the options that say what a run keeps (--dut) and how long cospoll polls
// (--passes, --seconds). Each check gives the one-line error, empty when the value is good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace record {

// The unit under test's name: free text, but no control characters (it goes into files that other
// tools read line by line) and UTF-8 (the report is JSON), of at most kLongestDut bytes (a
// serial or a name, not a document).
inline constexpr std::size_t kLongestDut = 4096;
std::string check_dut(const std::string& dut);

// A count of passes: a whole number from 1.
std::string parse_passes(const std::string& text, std::uint64_t& passes);

// Seconds of bench time, decimals allowed, more than 0 and at most a year; in nanoseconds.
std::string parse_seconds(const std::string& text, std::uint64_t& bench_ns);

}  // namespace record
