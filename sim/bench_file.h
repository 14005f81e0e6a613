// SPDX-License-Identifier: GPL-2.0-or-later
// Bench files: a simulated bench described in TOML (the keys are listed in docs/bench-files.md).
#pragma once

#include <stdexcept>
#include <string>

#include "sim/bench.h"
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

// The bench the file describes; everything it leaves out is as on the board's healthy bench.
BenchConfig load_bench_file(const std::string& path);

// The same, from text already read; `name` stands for the file in messages.
BenchConfig parse_bench_text(const std::string& text, const std::string& name);

}  // namespace sim
