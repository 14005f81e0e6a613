// SPDX-License-Identifier: GPL-2.0-or-later
// The wall clock as the run's files and the results database write it: ISO 8601 UTC to the
// millisecond ("2026-12-22T07:10:13.123Z"), which sorts as time does.
#pragma once

#include <string>

namespace station {

std::string utc_now_text();

}  // namespace station
