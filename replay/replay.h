// SPDX-License-Identifier: GPL-2.0-or-later
// A recorded run played back with no bench and no board: every port answers what the recording
// holds, keys and interrupts come at the platform calls where they came, each key wait's screen
// and the end are held against the recorded ones. The first thing the program does that the
// recording does not hold ends the run with one line that says where and what.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "replay/record_lines.h"
#include "replay/recording_reader.h"
#include "replay/screen_digest.h"
#include "station/board_window.h"
#include "station/exit.h"
#include "station/keyboard.h"
#include "station/ports.h"
#include "station/read_tally.h"
#include "station/station.h"
#include "station/timer.h"

namespace replay {

// Whether `program` can replay the recording `reader` opened; the one line that says why not.
station::Result<station::Done> replayable(const RecordingReader& reader,
                                          const std::string& program);

class Replay final : public station::PortDevice,
                     public station::InterruptFeed,
                     public station::PollBound,
                     public station::ConsoleObserver {
 public:
  // `program` is the name of the program that replays it, for its messages.
  Replay(RecordingReader& reader, std::string program);
  ~Replay() override;
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // The keys, for the station to be built with (before attach()).
  std::unique_ptr<station::KeySource> keys();
  // Answers every port, feeds the interrupts, ends the poll loops where the recording's bound
  // did (when it had one) and sees the key waits.
  void attach(station::Station& station);
  void detach();

  // The run ended as `end` says: held against the recorded end. Returns the end to report (a
  // divergence's, when they differ).
  station::RunEnd finish(const station::RunEnd& end);

  // The reads of the board's ports as the recording answered them.
  const station::ReadTally& board_reads() const { return board_reads_; }

  // Most accesses are the one the recording holds next, with no record before it or due after.
  std::uint8_t read(std::uint16_t port) override {
    if (!expected(station::PortAccess::Kind::read, port)) [[unlikely]]
      return read_slowly(port);
    const std::uint8_t value = next_access_.value;
    ++accesses_;
    take_access();
    if (station::BoardWindow::holds(port)) board_reads_.note(value);
    if (due_from_call_ <= calls()) [[unlikely]]
      interrupt_after_access();
    return value;
  }
  void write(std::uint16_t port, std::uint8_t value) override {
    if (!expected(station::PortAccess::Kind::write, port) || next_access_.value != value)
        [[unlikely]]
      return write_slowly(port, value);
    ++accesses_;
    take_access();
    if (due_from_call_ <= calls()) [[unlikely]]
      interrupt_after_access();
  }
  std::optional<std::uint8_t> due() override;
  bool reached(std::uint64_t now_ns) override;
  void text_written(std::string_view text) override { text_.add(text); }
  void key_wait() override;

 private:
  class Keys;
  // Reads on until the next access, the records before it queued.
  void fill();
  // Once an access is answered: the next one read at once (the records before it queued).
  void take_access() {
    if (!reader_.next_played(next_access_)) {
      has_next_access_ = false;
      fill();
    }
  }
  const Record* front_record();
  void push_record(Record record);
  void pop_record();
  std::uint64_t calls() const { return station_ ? station_->calls() : 0; }
  bool expected(station::PortAccess::Kind kind, std::uint16_t port) const {
    return has_next_access_ && due_from_call_ == kNever && next_access_.kind == kind &&
           next_access_.port == port;
  }
  std::uint8_t read_slowly(std::uint16_t port);
  void write_slowly(std::uint16_t port, std::uint8_t value);
  // Keys the recording gave at the calls up to now; the end of the keys there too.
  bool deliver_keys(std::deque<std::uint8_t>& queue);
  void waits_for_key(std::deque<std::uint8_t>& queue);
  // An end the recording says came from outside (a signal, the board's device), when its call
  // has come: the run ends as it did then.
  void end_from_outside(const Record& record);
  void expect(station::PortAccess::Kind kind, std::uint16_t port, std::uint8_t value);
  // An interrupt taken right after this access: the bus cycle's bench event takes it before the
  // access returns to the program.
  void interrupt_after_access();
  // What the recording holds next, as its line says it.
  std::string holds();
  [[noreturn]] void diverged(const std::string& what_the_program_did);

  RecordingReader& reader_;
  std::string program_;
  station::Station* station_ = nullptr;
  station::PortMapping mapping_;
  std::unique_ptr<station::Timer> after_access_;  // takes an interrupt within the bus cycle
  std::deque<Record> pending_;
  // due_from_call_ (the feed's) is the call of pending_'s first record (none: never; 0 until the
  // recording is first read), so the questions asked at every boundary and after every access
  // are one comparison.
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  station::PortAccess next_access_{};
  bool has_next_access_ = false;
  bool at_end_of_file_ = false;
  std::uint64_t accesses_ = 0;  // made by the program so far
  bool keys_closed_ = false;
  std::string last_screen_ = "none";  // the digest at the last key wait
  station::ReadTally board_reads_;
  TextDigest text_;
};

}  // namespace replay
