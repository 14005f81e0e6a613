// SPDX-License-Identifier: GPL-2.0-or-later
// Watches a run at the station and derives each test's results from what the program did there:
// the relay writes and input reads, the texts it wrote on the screen, its key waits and the
// interrupts taken. The programs themselves know nothing of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kinds/recordings.h"
#include "record/run_record.h"
#include "station/board_window.h"
#include "station/station.h"

namespace record {

// How a program's run divides into tests. Each test runs from the program's key wait number
// `from_wait` (counted from 1 in the order the program waits; 0 is the start) to number `to_wait`
// (0: to the program's end).
struct RecordProfile {
  struct Phase {
    TestRecord::Kind kind;
    int from_wait;
    int to_wait;
  };
  // The board as the program addresses it: a Tervo board's relays, inputs and TTL inputs, or the
  // Quarn-16's two ports with their change-of-state registers.
  enum class Board { tervo, quarn };
  Board board = Board::tervo;
  // The board the program tests, as its label writes it ("Tervo-16"): the program's own fact
  // (its identity.h), which the runner checks a simulated bench's board against.
  const char* board_name = "";
  std::vector<Phase> phases;
  int channels = 0;  // of the relay tests: 16 or 8
  float low_factor = 0;
  float high_factor = 0;
  // A poll loop's texts its record recognises (cospoll's): the message of each of its checks,
  // and the line that heads every pass.
  std::array<std::string_view, 4> check_messages{};
  std::string_view pass_header{};

  // The program has a poll loop (cospoll's), which --passes and --seconds can end.
  bool polls() const {
    for (const auto& phase : phases)
      if (kinds::polls(phase.kind)) return true;
    return false;
  }

  // A test is read from the bus (loopback rows, TTL samples, interrupts taken), not only from the
  // screen's text and the key waits, so the recorder must watch the station's accesses.
  bool reads_bus() const {
    for (const auto& phase : phases)
      if (kinds::reads_ports(phase.kind) || kinds::reads_interrupts(phase.kind)) return true;
    return false;
  }
};

class RunRecorder final : public station::StationObserver,
                          public station::ConsoleObserver,
                          public station::PortTap {
 public:
  RunRecorder(const RecordProfile& profile, station::Station& station, RunRecord& record);
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // The board's ports (kFirstPort..kLastPort) are all it reads, and it taps them itself, only
  // while a test read from the bus runs (the loopback rows, the TTL samples): the accesses of the
  // others go straight to the board, at no cost.
  static constexpr std::uint16_t kFirstPort = station::BoardWindow::kFirstPort;
  static constexpr std::uint16_t kLastPort = station::BoardWindow::kLastPort;
  void record(station::PortAccess access) override;
  void interrupt_taken(std::uint8_t vector, std::uint64_t now_ns) override;
  void text_written(std::string_view text) override;
  void key_wait() override;

  // The run is over; `normal_end` when the program returned (the test it was in is complete).
  void finish(bool normal_end);
  // Off the station (its tap on the bus taken off), before the station goes: the record stays.
  void leave_station();

  // cospoll's tally so far.
  const kinds::CosPoll* cos_poll() const;

 private:
  TestRecord* current();
  void enter_phases();
  void end_phase();
  // Hands the test that runs and its recording to `event`.
  template <typename Event>
  void to_recording(Event&& event);
  std::uint64_t now() const { return station_.clock().now_ns(); }

  const RecordProfile& profile_;
  station::Station& station_;
  RunRecord& record_;
  const kinds::RecordingFacts facts_;
  int key_waits_ = 0;
  std::optional<std::size_t> current_;  // index into record_.tests
  std::optional<std::size_t> phase_;    // index into profile_.phases
  kinds::AnyRecording recording_;       // of the test that runs
  // The poll loop's test while it runs: its texts take the shortest way (one a pass).
  kinds::CosPoll* poll_ = nullptr;
  kinds::CosPollRecording* poll_recording_ = nullptr;
  station::PortTapping tapping_;
  bool left_ = false;
};

}  // namespace record
