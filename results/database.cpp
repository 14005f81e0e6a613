// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/database.h"

#include <charconv>
#include <cstdlib>

namespace results {

Value value(std::int64_t number) {
  return std::to_string(number);
}

Value value(std::uint64_t number) {
  return std::to_string(number);
}

Value value(int number) {
  return std::to_string(number);
}

// The shortest text that reads back as the same double, on both backends alike.
Value value(double number) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, number);
  return std::string(text, result.ptr);
}

Value value(bool flag) {
  return flag ? "1" : "0";
}

Value value(const std::string& text) {
  return text;
}

Value value(const char* text) {
  return std::string(text);
}

std::int64_t as_integer(const Value& column) {
  if (!column) return 0;
  return std::strtoll(column->c_str(), nullptr, 10);
}

}  // namespace results
