// SPDX-License-Identifier: GPL-2.0-or-later
// How long before a deadline an exact wait stops sleeping and spins: the kernel's recent
// oversleep (its 99th percentile) plus a margin, within bounds. Spinning any longer only burns
// the processor; any shorter and a late wake-up makes the wait late.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace station {

class SpinWindow {
 public:
  static constexpr std::uint64_t kStartNs = 200'000;  // until enough wake-ups are seen
  static constexpr std::uint64_t kMarginNs = 10'000;
  static constexpr std::uint64_t kShortestNs = 20'000;
  // A loaded machine can oversleep by milliseconds; spinning that long would not make the wait
  // exact (the process is descheduled anyway), only burn the processor.
  static constexpr std::uint64_t kLongestNs = 200'000;
  static constexpr std::size_t kSamples = 128;
  static constexpr std::size_t kFirstWindowAfter = 16;

  // How much later than asked a sleep ended.
  void record(std::uint64_t oversleep_ns) {
    samples_[seen_++ % kSamples] = oversleep_ns;
    if (seen_ >= kFirstWindowAfter && seen_ % 8 == 0) work_out();
  }
  std::uint64_t window_ns() const { return window_ns_; }

 private:
  void work_out() {
    const std::size_t count = std::min(seen_, kSamples);
    std::array<std::uint64_t, kSamples> sorted = samples_;
    const std::size_t p99 = count - 1 - count / 100;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(p99),
                     sorted.begin() + static_cast<std::ptrdiff_t>(count));
    window_ns_ = std::clamp(sorted[p99] + kMarginNs, kShortestNs, kLongestNs);
  }

  std::array<std::uint64_t, kSamples> samples_{};
  std::size_t seen_ = 0;
  std::uint64_t window_ns_ = kStartNs;
};

}  // namespace station
