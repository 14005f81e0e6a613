// SPDX-License-Identifier: GPL-2.0-or-later
// The loopback test: each pattern written to the relays and read back from the inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinds/fields.h"
#include "kinds/recording.h"
#include "kinds/storage.h"

namespace kinds {

struct LoopbackRow {
  std::string written;  // bits as the row shows them, most significant first
  std::string read;
  std::vector<int> differing_bits;  // channel numbers, bit 0 = channel 0
  std::uint64_t bench_ns = 0;       // when the read-back was taken
};

struct Loopback {
  static constexpr const char* kName = "loopback";
  static constexpr const char* kTitle = "Loopback";
  static constexpr bool kHasVerdict = true;
  std::vector<LoopbackRow> rows;

  // Failed when a row differs; none before a row was read.
  std::optional<bool> passed() const;
  void write(Json& json) const;
  static const Storage& storage();
};

// The rows from the relay writes and the input reads: the low inputs are read last.
class LoopbackRecording : public Recording {
 public:
  using Result = Loopback;
  static constexpr bool kReadsPorts = true;
  explicit LoopbackRecording(const RecordingFacts& facts) : channels_(facts.channels) {}
  using Recording::access;
  void access(Loopback& test, const station::PortAccess& access);

 private:
  int channels_;
  std::uint8_t written_low_ = 0, written_high_ = 0, read_high_ = 0;
};

}  // namespace kinds
