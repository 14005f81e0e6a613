// SPDX-License-Identifier: GPL-2.0-or-later
// The one complaint a bench file gets.
#pragma once

#include <stdexcept>
#include <string>

#include "station/escaped_text.h"

namespace sim {

// A bench file that cannot be used. The message is one line: "FILE:LINE: key 'x': what is wrong"
// (or "FILE:LINE: what is wrong" where no key can be named, as for a TOML syntax error). What it
// quotes (the path, a key, a string value, the parser's own words) is escaped.
class BenchFileError : public std::runtime_error {
 public:
  explicit BenchFileError(const std::string& message)
      : std::runtime_error(station::escaped(message)) {}
};

}  // namespace sim
