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
  PassBound(std::optional<std::uint64_t> passes, std::optional<std::uint64_t> bench_ns) {
    not_before(passes.value_or(kNever), bench_ns.value_or(kNever));
  }

  // The loop asks once before its first pass and once after each (the station asks
  // surely_not_yet first, inline).
  bool reached(std::uint64_t now_ns) override;

  // What ended the loop: "passes-reached", "seconds-reached", or empty while neither.
  const std::string& reason() const { return reason_; }

 private:
  // Out of the way of the pass's question, which its string would slow.
  [[gnu::noinline, gnu::cold]] void reach(const char* reason);

  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  bool reached_ = false;
  std::string reason_;
};

}  // namespace record
