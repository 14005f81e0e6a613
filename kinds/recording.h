// SPDX-License-Identifier: GPL-2.0-or-later
// How a test kind is recorded: while its test runs, the run recorder hands its recording what the
// station saw (an access to the board's ports, a text on the screen, an interrupt taken) with the
// test's result to fill in. A kind takes only the events it reads; the rest pass it by.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "station/clock.h"
#include "station/ports.h"

namespace kinds {

// What the program tells the recording of its tests: its channels, its limit factors, the texts
// of its poll loop.
struct RecordingFacts {
  int channels = 0;
  float low_factor = 0;
  float high_factor = 0;
  std::array<std::string_view, 4> check_messages{};
  std::string_view pass_header{};
};

// The events a kind leaves alone. A kind's recording hides those it reads.
struct Recording {
  // Whether the recorder taps the board's ports while the test runs.
  static constexpr bool kReadsPorts = false;
  // Whether it counts the interrupts the station takes.
  static constexpr bool kReadsInterrupts = false;
  static constexpr bool kPolls = false;
  template <typename Result>
  void start(Result&) {}
  template <typename Result>
  void access(Result&, const station::PortAccess&) {}
  template <typename Result>
  void text(Result&, std::string_view, const station::BenchClock&) {}
  template <typename Result>
  void interrupt(Result&, std::uint64_t) {}
};

}  // namespace kinds
