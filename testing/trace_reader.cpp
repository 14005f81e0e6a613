// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/trace_reader.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>

#include "replay/recording_reader.h"

namespace testing_support {

// Wraps the text in a stdio stream and pulls entries from the replay reader until it signals the
// end, keeping the port accesses in order. A failed open and a runtime_error midway both end as
// nullopt with the reason in error.
std::optional<std::vector<station::PortAccess>> read_trace(std::string_view text,
                                                           std::uint64_t io_cycle_ns,
                                                           std::string& error) {
  // fmemopen reads from the copy, which outlives the reader.
  std::string copy(text);
  std::FILE* file = fmemopen(copy.data(), copy.size(), "r");
  // fmemopen may refuse a zero-length buffer, so empty text is read as an empty file.
  if (!file && copy.empty()) file = std::fopen("/dev/null", "r");
  if (!file) {
    error = "cannot read the trace from memory";
    return std::nullopt;
  }
  auto opened = replay::RecordingReader::open(file, "the trace");
  if (!opened) {
    error = opened.why();
    return std::nullopt;
  }
  auto& reader = **opened;
  // Spaces the accesses of a counted line: with 1000, "1000 R 0301 A5 x4" becomes reads at 1000,
  // 2000, 3000 and 4000.
  reader.set_io_cycle(io_cycle_ns);
  std::vector<station::PortAccess> accesses;
  try {
    for (;;) {
      const auto entry = reader.next();
      if (std::holds_alternative<std::monostate>(entry)) break;
      if (const auto* access = std::get_if<station::PortAccess>(&entry))
        accesses.push_back(*access);
    }
  } catch (const std::runtime_error& bad) {
    // Accesses gathered before the bad entry are dropped, not returned as a partial trace.
    error = bad.what();
    return std::nullopt;
  }
  return accesses;
}

}  // namespace testing_support
