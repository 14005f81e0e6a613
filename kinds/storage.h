// SPDX-License-Identifier: GPL-2.0-or-later
// What a test kind needs of the results database: the columns of its row in `tests`, the tables
// its arrays fill (both from its fields), and the failures it counts per channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kinds/fields.h"

namespace kinds {

// The failures of one channel (or cospoll check) by kind: "loopback", "low", "high",
// "interrupt", "check".
class FailureCount {
 public:
  virtual void add(int channel, const std::string& kind, std::uint64_t count) = 0;

 protected:
  ~FailureCount() = default;
};

struct Storage {
  const char* name;             // the test's "name" in the report
  std::vector<Column> columns;  // its fields: the columns of its row in `tests`, and its tables
  void (*count_failures)(const ReadJson& test, FailureCount& count);
};

}  // namespace kinds
