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
#include "replay/recording_steps.h"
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

  // Most accesses are the one at the cursor: the step there is an access only when no record
  // comes before it.
  std::uint8_t read(std::uint16_t port) override {
    if (at_->match != Step::key(Step::Kind::read, port)) [[unlikely]]
      return read_slowly(port);
    const std::uint8_t value = at_->value();
    if (!board_reads_.answered && station::BoardWindow::holds(port)) board_reads_.note(value);
    ++accesses_;
    if (--left_ == 0) [[unlikely]]
      return played_out(value);
    return value;
  }
  void write(std::uint16_t port, std::uint8_t value) override {
    if (at_->match != Step::key(Step::Kind::write, port) || at_->value() != value) [[unlikely]]
      return write_slowly(port, value);
    ++accesses_;
    if (--left_ == 0) [[unlikely]]
      played_out(value);
  }
  std::optional<std::uint8_t> due() override;
  std::optional<std::uint64_t> interrupt_time(std::uint64_t call) override;
  bool reached(std::uint64_t now_ns) override;
  void text_written(std::string_view text) override { text_.add(text); }
  void key_wait() override;

 private:
  class Keys;
  // The line at the cursor was played out by this access (`value`, which it returns): on to the
  // next, mostly the next line of a repeat's round.
  std::uint8_t played_out(std::uint8_t value) {
    ++at_;
    if (at_ != round_end_ && at_->is_access()) [[likely]] {
      left_ = at_->count;
      return value;
    }
    return stepped_on(value);
  }
  // step_on(), then `value` (out of line: the fast path keeps no register across a call).
  std::uint8_t stepped_on(std::uint8_t value);
  // A repeat's next round, or the steps after the line or the repeat just played out.
  void step_on();
  // From a step that is not an access: the records before the next access queued, the next part
  // of the file read when this one ends; the cursor then holds at the records, if any.
  void read_on();
  // Before the recording is first read: read up to its first access.
  void fill() {
    if (at_ == &kUnread) read_on();
  }
  const Record* front_record();
  void push_record(Record record);
  void pop_record();
  std::uint64_t calls() const { return station_ ? station_->calls() : 0; }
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
  std::unique_ptr<station::Timer> after_access_;  // takes an interrupt within the bus cycle
  // What the program does next, as the recording holds it: the cursor on its steps, a part of
  // them at a time.
  static constexpr std::size_t kStepsAtATime = 4096;
  static constexpr Step kUnread = Step::mark(Step::Kind::more);  // not read yet
  static constexpr Step kHeld = Step::mark(Step::Kind::record);  // records come first
  Steps part_;
  const Step* at_ = &kUnread;
  std::uint64_t left_ = 0;  // accesses of the line at the cursor still to come, this one's too
  const Step* round_begin_ = nullptr;  // a repeat being played: its lines
  const Step* round_end_ = nullptr;
  std::uint64_t rounds_left_ = 0;
  const Step* after_records_ = nullptr;  // where the cursor goes once the queued records are taken
  std::deque<Record> pending_;
  // due_from_call_ (the feed's) is the call of pending_'s first record (none: never; 0 until the
  // recording is first read), so the questions asked at every boundary and after every access
  // are one comparison.
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  std::uint64_t accesses_ = 0;  // made by the program so far
  bool keys_closed_ = false;
  std::string last_screen_ = "none";  // the digest at the last key wait
  station::ReadTally board_reads_;
  TextDigest text_;
};

}  // namespace replay
