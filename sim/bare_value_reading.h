// SPDX-License-Identifier: GPL-2.0-or-later
// How the TOML parser reads a bare value that starts with a digit or a sign (a number, a date or
// a time) before it knows which it is, and where that reading trips one of its assertions.
#pragma once

#include <cstddef>
#include <string_view>

namespace sim {

inline constexpr std::size_t kNowhere = std::string_view::npos;

struct BareValueReading {
  // Where the reading stops: white space, a comma, a closing bracket or brace or a comment; a
  // bracket, brace or quote before it is part of the (bad) value. Every character on the way is
  // tested for white space.
  std::size_t end;
  // A character at which the parser's reading of a date and time fails its own assertion (a
  // time of one digit, or one that does not start with a digit), or kNowhere; `fault` says which.
  std::size_t fault_at = kNowhere;
  const char* fault = nullptr;
};

// The reading of the bare value at `from` in `text`, which starts with a digit, '+' or '-'.
BareValueReading read_bare_value(std::string_view text, std::size_t from);

}  // namespace sim
