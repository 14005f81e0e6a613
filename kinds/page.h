// SPDX-License-Identifier: GPL-2.0-or-later
// A test's section of the run's page: its figure, the table of its numbers, and its result. Each
// kind draws its own (kinds/NAME_page.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kinds/test.h"

namespace kinds {

// What a section may need of the run besides its test.
struct PageContext {
  std::string program;
};

// The id of the test's section, for the page's links to it.
std::string section_id(Kind kind);
// "PASSED", "FAILED" or a word for a test with no verdict, with the class that colours it.
std::string result_cell(const Test& test);
// The section's heading: the test's title, its result and its bench times.
std::string open_section(const Test& test);

// The test's section, drawn by its kind.
std::string test_section(const Test& test, const PageContext& page);

std::string section(const Loopback& result, const Test& test, const PageContext& page);
std::string section(const ResponseTime& result, const Test& test, const PageContext& page);
std::string section(const Interrupt& result, const Test& test, const PageContext& page);
// relaytest16's samples all FF: what a board without the register gives.
std::string section(const TtlDisplay& result, const Test& test, const PageContext& page);
std::string section(const CosPoll& result, const Test& test, const PageContext& page);

// The eight TTL inputs as lanes over the test's bench time, high or low.
std::string ttl_lanes_svg(const TtlDisplay& result, const Test& test);

// Each check's failures so far at up to ten points of the run, the last its end.
struct TallyPoint {
  std::uint64_t pass = 0;  // after this many passes
  std::array<std::uint64_t, 4> failures{};
};
std::vector<TallyPoint> cos_tally_points(const CosPoll& test);
// Each check's failures so far against the passes, one line a check.
std::string cos_tally_svg(const CosPoll& test);

}  // namespace kinds
