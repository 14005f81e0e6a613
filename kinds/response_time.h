// SPDX-License-Identifier: GPL-2.0-or-later
// The response-time test: the program's table of each channel's average loop counts without and
// with the filters, its marks, and its own verdict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinds/fields.h"
#include "kinds/recording.h"
#include "kinds/storage.h"

namespace kinds {

struct ResponseChannel {
  int channel = 0;
  int no_filters = 0;
  int filters = 0;
  std::string mark;  // "", "LOW" or "HIGH", as the row shows it
  // The accepted band of the filtered average (both ends included).
  double low_limit = 0;
  double high_limit = 0;
  std::uint64_t bench_ns = 0;  // when the row was shown
};

struct ResponseTime {
  static constexpr const char* kName = "response-time";
  static constexpr const char* kTitle = "Response time";
  static constexpr bool kHasVerdict = true;
  std::vector<ResponseChannel> channels;
  float low_factor = 0;
  float high_factor = 0;
  std::optional<bool> verdict;  // the program's own "Test PASSED" / "Test FAILED"

  std::optional<bool> passed() const { return verdict; }
  void write(Json& json) const;
  static const Storage& storage();
};

// The rows and the verdict from the table's text.
class ResponseTimeRecording : public Recording {
 public:
  using Result = ResponseTime;
  explicit ResponseTimeRecording(const RecordingFacts& facts) : facts_(facts) {}
  using Recording::start;
  void start(ResponseTime& test) {
    test.low_factor = facts_.low_factor;
    test.high_factor = facts_.high_factor;
  }
  using Recording::text;
  void text(ResponseTime& test, std::string_view text, const station::BenchClock& clock);

 private:
  RecordingFacts facts_;
};

}  // namespace kinds
