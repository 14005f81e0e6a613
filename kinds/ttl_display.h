// SPDX-License-Identifier: GPL-2.0-or-later
// The TTL input display: the eight TTL inputs sampled as the program shows them. It judges
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinds/fields.h"
#include "kinds/recording.h"
#include "kinds/storage.h"

namespace kinds {

struct TtlDisplay {
  static constexpr const char* kName = "ttl-display";
  static constexpr const char* kTitle = "TTL input display";
  static constexpr bool kHasVerdict = false;
  // Past this many changes the values are only counted (a live display of a busy input would
  // otherwise grow the report without bound).
  static constexpr std::size_t kMaxValues = 1000;
  std::uint64_t samples = 0;
  std::vector<std::string> values;      // the samples as they changed, two hex digits each
  std::vector<std::uint64_t> value_ns;  // when each of them was read
  bool values_truncated = false;

  std::optional<bool> passed() const { return std::nullopt; }
  void write(Json& json) const;
  static const Storage& storage();
};

// The samples from the reads of the TTL register.
class TtlDisplayRecording : public Recording {
 public:
  using Result = TtlDisplay;
  static constexpr bool kReadsPorts = true;
  explicit TtlDisplayRecording(const RecordingFacts&) {}
  using Recording::access;
  void access(TtlDisplay& test, const station::PortAccess& access);

 private:
  std::optional<std::uint8_t> last_;
};

}  // namespace kinds
