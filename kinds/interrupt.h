// SPDX-License-Identifier: GPL-2.0-or-later
// The interrupt test: each step sets one relay and waits for the board's interrupt; its
// "Passed" and "Failed" lines, pass after pass.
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

// The passes whose steps a record keeps one by one (the counts are always whole).
constexpr std::size_t kMaxKeptPasses = 1000;

struct InterruptStep {
  int step = 0;
  std::uint64_t passed = 0;  // passes in which the step saw its interrupt
  std::uint64_t failed = 0;
  std::optional<std::uint64_t> first_failure_ns;
};

struct Interrupt {
  static constexpr const char* kName = "interrupt";
  static constexpr const char* kTitle = "Interrupt";
  static constexpr bool kHasVerdict = true;
  static constexpr int kLimitMs = 300;  // the wait the program allows each step
  std::vector<InterruptStep> steps;
  std::uint64_t passes = 0;  // passes begun
  // The steps of each pass as they ended, 'P' passed or 'F' failed, in step order; the first
  // kMaxKeptPasses passes only.
  std::vector<std::string> pass_steps;
  bool pass_steps_truncated = false;
  std::uint64_t interrupts_taken = 0;
  // The slowest step's interrupt: the most bench time from a step's relay write to the first
  // interrupt taken after it, over the steps that saw one before their line was shown.
  std::optional<std::uint64_t> longest_latency_ns;

  // Failed when a step failed in any pass; none before a step ended.
  std::optional<bool> passed() const;
  void write(Json& json) const;
  static const Storage& storage();
};

// The steps from their lines on the screen, the interrupts as the station takes them, and each
// step's latency from its relay write.
class InterruptRecording : public Recording {
 public:
  using Result = Interrupt;
  static constexpr bool kReadsPorts = true;
  static constexpr bool kReadsInterrupts = true;
  explicit InterruptRecording(const RecordingFacts&) {}
  using Recording::access;
  void access(Interrupt& test, const station::PortAccess& access);
  using Recording::text;
  void text(Interrupt& test, std::string_view text, const station::BenchClock& clock);
  using Recording::interrupt;
  void interrupt(Interrupt& test, std::uint64_t now_ns);

 private:
  std::optional<std::uint64_t> written_ns_;    // the last relay write
  std::optional<std::uint64_t> interrupt_ns_;  // the first interrupt after it
};

}  // namespace kinds
