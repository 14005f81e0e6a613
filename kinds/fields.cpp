// SPDX-License-Identifier: GPL-2.0-or-later
#include "kinds/fields.h"

#include <cmath>

namespace kinds {

// Turns values of a report's JSON into database cells, and limits into JSON numbers; number_cell
// asks for the unsigned type before falling back to signed, so large counts keep their full range.
Cell number_cell(const ReadJson& value) {
  if (value.is_number_float()) return value.get<double>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  return value.get<std::int64_t>();
}

Cell text_cell(const ReadJson& value) {
  return value.get<std::string>();
}

Cell flag_cell(const ReadJson& value) {
  return value.get<bool>();
}

Json whole_or_fraction(double value) {
  // 300.0 is written as 300, while 2.5 stays a fraction. Below 9e15 a double holds whole numbers
  // exactly and the cast to 64 bits cannot overflow.
  if (std::floor(value) == value && std::fabs(value) < 9e15)
    return static_cast<std::int64_t>(value);
  return value;
}

}  // namespace kinds
