// SPDX-License-Identifier: GPL-2.0-or-later
// One section of a run's page per test: its figure, the table of its numbers, and its result.
#pragma once

#include <string>

#include "record/run_record.h"

namespace record {

// The id of the test's section, for the page's links to it.
std::string section_id(TestRecord::Kind kind);
// The test's name in words ("Loopback").
std::string test_title(TestRecord::Kind kind);
// "PASSED", "FAILED" or a word for a test with no verdict, with the class that colours it.
std::string result_cell(const TestRecord& test);

std::string loopback_section(const TestRecord& test);
std::string response_time_section(const TestRecord& test);
std::string interrupt_section(const TestRecord& test);
// register_answered false: every sample read FF, what a board without the register gives.
std::string ttl_display_section(const TestRecord& test, bool register_answered);
std::string cos_poll_section(const TestRecord& test);

}  // namespace record
