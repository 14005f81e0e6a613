// SPDX-License-Identifier: GPL-2.0-or-later
// Bench texts the reader must refuse, and the check each refusal gets.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include "sim/bench_file.h"

namespace bench_texts {

// What the reader says about `text` read as `name`; "(accepted)" if nothing.
inline std::string error_of(const std::string& text, const std::string& name = "bench.toml") {
  const auto read = sim::parse_bench_text(text, name);
  return read ? "(accepted)" : read.why();
}

// The bench `text` describes, for a test of what it reads; a refusal fails the test, naming why.
inline sim::BenchConfig accepted(const std::string& text, const std::string& name) {
  auto read = sim::parse_bench_text(text, name);
  if (!read) throw std::runtime_error("refused: " + read.why());
  return std::move(*read);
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
