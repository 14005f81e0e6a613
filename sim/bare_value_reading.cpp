// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bare_value_reading.h"

#include <string>

namespace sim {
namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool ends_bare_value(char c) {
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ',' || c == ']' || c == '}' ||
         c == '#';
}

// Whether the parser takes the ten characters it has read of a value (underscores left out) for
// a date that a time may follow after a blank: a digit first, '-' at 4 and 7, and nothing it
// takes for a sign, fraction, exponent, time, zone or another base.
bool looks_like_a_date(std::string_view seen) {
  if (seen.size() != 10 || !digit(seen[0]) || seen[4] != '-' || seen[7] != '-') return false;
  bool minus = false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const char c = seen[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
    if (lower == 't' || lower == 'z' || c == '+' || c == '.' || c == ':') return false;
    if ((lower == 'b' || lower == 'o' || lower == 'x') && i == 1 && seen[0] == '0') return false;
    if (lower == 'e' && i >= 1 && !minus) return false;
    if (c == '-') minus = true;
  }
  return true;
}

int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "YYYY-MM-DD" with a month and a day the parser accepts.
bool valid_date(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(text[i])) return false;
  const int year = number(text.substr(0, 4));
  const int month = number(text.substr(5, 2));
  const int day = number(text.substr(8, 2));
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  const int days = month == 2                                                ? (leap ? 29 : 28)
                   : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                             : 31;
  return month >= 1 && month <= 12 && day >= 1 && day <= days;
}

}  // namespace

BareValueReading read_bare_value(std::string_view text, std::size_t from) {
  BareValueReading reading{from};
  std::string seen;  // the characters as the parser counts them, underscores left out
  std::size_t& at = reading.end;
  while (at < text.size()) {
    const char c = text[at];
    if (ends_bare_value(c)) {
      // Read on past the blank when the parser may: any ten characters with '-' at 4 and 7 (more
      // than the parser reads on for, which only refuses a bad value sooner).
      const bool dashes = seen.size() == 10 && seen[4] == '-' && seen[7] == '-';
      if (!(c == ' ' && dashes && at + 1 < text.size() && digit(text[at + 1]))) break;
      // It then asserts that the time's first digit is not the value's last character.
      if (looks_like_a_date(seen) && at + 2 < text.size() && ends_bare_value(text[at + 2]))
        reading.fault_at = at + 1, reading.fault = "a date and a time of one digit";
    }
    if (c != '_' && seen.size() <= 10) seen += c;
    ++at;
  }
  // A date, 'T' and no digit: the parser takes a value with a ':' (and not both '+' and a zone)
  // for a date and time, and asserts that its time starts with a digit. It tells the kinds of
  // value apart by their first 127 characters only, so a ':', '+' or zone after them counts
  // for nothing.
  const std::string_view value = text.substr(from, reading.end - from);
  const std::string_view looked_at = value.substr(0, 127);
  const bool date_and_time = looked_at.find(':') != std::string_view::npos &&
                             !(looked_at.find('+') != std::string_view::npos &&
                               looked_at.find_first_of("zZ") != std::string_view::npos);
  const std::size_t time_at = from + 11;
  if (date_and_time && valid_date(value) && value.size() > 11 &&
      (value[10] == 'T' || value[10] == 't') && !digit(text[time_at]))
    reading.fault_at = time_at,
    reading.fault = "a date and a time that does not start with a digit";
  return reading;
}

}  // namespace sim
