// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/clock_text.h"

#include <cstdio>
#include <ctime>
#include <regex>

namespace results {

// Checks a command-line time against one pattern and rewrites it as fixed-width UTC text such as
// 2026-12-24T08:30:00.000Z, so that comparing two such texts also compares their times. A bare day
// becomes a midnight, the next one when until is set; a value with a time keeps it whatever until
// says.
station::Result<std::string> parse_time_bound(const std::string& text, bool until) {
  static const std::regex form(
      R"((\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2})(?::(\d{2})(\.\d{3})?)?Z?)?)");
  std::smatch parts;
  const station::Failure error{"'" + text +
                               "' is not a time: write a day as 2026-12-24, or a time in UTC as "
                               "2026-12-24T08:30 (seconds and milliseconds may follow)"};
  if (!std::regex_match(text, parts, form)) return error;
  tm day{};
  day.tm_year = std::stoi(parts[1]) - 1900;
  day.tm_mon = std::stoi(parts[2]) - 1;
  day.tm_mday = std::stoi(parts[3]);
  const int hour = parts[4].matched ? std::stoi(parts[4]) : 0;
  const int minute = parts[5].matched ? std::stoi(parts[5]) : 0;
  const int second = parts[6].matched ? std::stoi(parts[6]) : 0;
  tm check = day;
  // timegm rolls an impossible date over instead of failing: 2026-02-30 comes back as 2 March. A
  // changed day or month therefore means that the date does not exist.
  const time_t when = timegm(&check);
  if (check.tm_mday != day.tm_mday || check.tm_mon != day.tm_mon || hour > 23 || minute > 59 ||
      second > 59)
    return error;
  char out[64];
  if (!parts[4].matched) {
    // A whole day: from its start, or up to the start of the next.
    const time_t start = until ? when + 86400 : when;
    tm utc{};
    gmtime_r(&start, &utc);
    std::strftime(out, sizeof out, "%Y-%m-%dT00:00:00.000Z", &utc);
    return std::string(out);
  }
  std::snprintf(out, sizeof out, "%s-%s-%sT%02d:%02d:%02d%s", parts[1].str().c_str(),
                parts[2].str().c_str(), parts[3].str().c_str(), hour, minute, second,
                parts[7].matched ? parts[7].str().c_str() : ".000");
  return std::string(out) + "Z";
}

}  // namespace results
