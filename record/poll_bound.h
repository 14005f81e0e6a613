// SPDX-License-Identifier: GPL-2.0-or-later
// cospoll's --passes and --seconds: the poll loop ends by itself after that many passes or that
// much bench time, as if a key had been pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "station/station_observer.h"

namespace record {

class PassBound final : public station::PollBound {
 public:
  PassBound(std::optional<std::uint64_t> passes, std::optional<std::uint64_t> bench_ns)
      : passes_(passes), bench_ns_(bench_ns) {}

  // The loop asks once before its first pass and once after each.
  bool reached(std::uint64_t now_ns) override;

  // What ended the loop: "passes-reached", "seconds-reached", or empty while neither.
  const std::string& reason() const { return reason_; }

 private:
  std::optional<std::uint64_t> passes_;
  std::optional<std::uint64_t> bench_ns_;
  std::uint64_t asked_ = 0;
  std::string reason_;
};

}  // namespace record
