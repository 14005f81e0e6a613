// SPDX-License-Identifier: GPL-2.0-or-later
// Bench texts the reader must refuse, and the check each refusal gets.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "sim/bench_file.h"

namespace bench_texts {

// What the reader says about `text` read as "bench.toml"; "(accepted)" if nothing.
inline std::string error_of(const std::string& text) {
  try {
    sim::parse_bench_text(text, "bench.toml");
  } catch (const sim::BenchFileError& error) {
    return error.what();
  }
  return "(accepted)";
}

struct Refused {
  const char* what;
  const char* text;
  const char* starts;  // "FILE:LINE: key 'x': "
  const char* says;    // part of what is wrong
};

// Each text is refused with one line that starts and says as its case expects.
inline void expect_refused(std::span<const Refused> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = error_of(c.text);
    EXPECT_EQ(message.rfind(c.starts, 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

}  // namespace bench_texts
