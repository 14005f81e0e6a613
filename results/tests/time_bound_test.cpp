// SPDX-License-Identifier: GPL-2.0-or-later
// --since and --until: a day or a time of the calendar, in UTC, as the start time of a run is
// stored; a day that the calendar does not have is refused, never moved to the next month.
#include <gtest/gtest.h>

#include "results/clock_text.h"

namespace {

TEST(TimeBound, DaysAndTimesOfTheCalendarOnly) {
  const struct {
    const char* text;
    bool until;
    const char* bound;  // nullptr: refused
  } cases[] = {
      {"2026-12-24", false, "2026-12-24T00:00:00.000Z"},
      {"2026-12-24", true, "2026-12-25T00:00:00.000Z"},
      {"2026-12-31", true, "2027-01-01T00:00:00.000Z"},   // up to the end of the year
      {"2028-02-29", false, "2028-02-29T00:00:00.000Z"},  // a leap year
      {"2028-02-29", true, "2028-03-01T00:00:00.000Z"},
      {"2000-02-29", false, "2000-02-29T00:00:00.000Z"},  // a leap year though a century
      {"2026-02-29", false, nullptr},
      {"1900-02-29", false, nullptr},  // a century not divisible by 400
      {"2026-02-30", false, nullptr},
      {"2026-04-31", false, nullptr},
      {"2026-04-30", false, "2026-04-30T00:00:00.000Z"},
      {"2026-01-31", false, "2026-01-31T00:00:00.000Z"},
      {"2026-13-01", false, nullptr},
      {"2026-00-10", false, nullptr},
      {"2026-12-00", false, nullptr},
      {"2026-12-32", false, nullptr},
      {"2026-12-24T08:30", false, "2026-12-24T08:30:00.000Z"},
      {"2026-12-24T08:30", true, "2026-12-24T08:30:00.000Z"},  // a time is not stretched
      {"2026-12-24T23:59:59.999Z", false, "2026-12-24T23:59:59.999Z"},
      {"2026-12-24T00:00:00", false, "2026-12-24T00:00:00.000Z"},
      {"2026-12-24T24:00", false, nullptr},
      {"2026-12-24T23:60", false, nullptr},
      {"2026-12-24T23:59:60", false, nullptr},
      {"2026-02-30T08:30", false, nullptr},
      {"2026-12-24T8:30", false, nullptr},
      {"2026-12-24 08:30", false, nullptr},
      {"26-12-24", false, nullptr},
      {"yesterday", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto bound = results::parse_time_bound(c.text, c.until);
    if (c.bound) {
      ASSERT_TRUE(bound) << c.text << ": " << bound.why();
      EXPECT_EQ(*bound, c.bound) << c.text << (c.until ? " (until)" : "");
    } else {
      EXPECT_FALSE(bound) << c.text;
      EXPECT_EQ(bound.why(), std::string("'") + c.text +
                                 "' is not a time: write a day as 2026-12-24, or a time in UTC as "
                                 "2026-12-24T08:30 (seconds and milliseconds may follow)")
          << c.text;
    }
  }
}

}  // namespace
