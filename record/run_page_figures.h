// SPDX-License-Identifier: GPL-2.0-or-later
// The smaller figures of a run's page: the TTL inputs over time, cospoll's tally over the run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "record/run_record.h"

namespace record {

// The eight TTL inputs as lanes over the test's bench time, high or low.
std::string ttl_lanes_svg(const TestRecord& test);

// Each check's failures so far at up to ten points of the run, the last its end.
struct TallyPoint {
  std::uint64_t pass = 0;  // after this many passes
  std::array<std::uint64_t, 4> failures{};
};
std::vector<TallyPoint> cos_tally_points(const TestRecord& test);

// Each check's failures so far against the passes, one line a check.
std::string cos_tally_svg(const TestRecord& test);

}  // namespace record
