// SPDX-License-Identifier: GPL-2.0-or-later
// The --since and --until bounds, in the form the database holds its times in (station/utc_text.h).
#pragma once

#include <string>

#include "station/result.h"

namespace results {

// A --since or --until value: YYYY-MM-DD, or that with THH:MM[:SS[.mmm]] and an optional Z.
// The text a start time is compared with (for a day given as `until`, the following day, so the
// whole day is in), or the one line that says it is no time.
station::Result<std::string> parse_time_bound(const std::string& text, bool until);

}  // namespace results
