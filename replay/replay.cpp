// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay.h"

#include <cstdio>
#include <stdexcept>

#include "replay/screen_digest.h"
#include "station/board_window.h"
#include "station/escaped_text.h"
#include "station/exit_signal.h"
#include "station/trace_file.h"

namespace replay {
namespace {

// The board's ports, for the tally of its reads.

std::string access_text(station::PortAccess::Kind kind, std::uint16_t port, std::uint8_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%c %04X %02X", static_cast<char>(kind), port, value);
  return text;
}

// An end that came from outside the program: a signal, or the board's device failing. The
// replay brings it about at its call; how the run then ends is the station's doing, and is held
// against the record like any other end.
bool ended_from_outside(const Record& record) {
  return record.kind == Record::Kind::end &&
         (record.status > 128 || record.status == station::kExitBoardLost);
}

}  // namespace

station::Result<station::Done> replayable(const RecordingReader& reader,
                                          const std::string& program) {
  using station::Failure;
  const RecordingHeader& header = reader.header();
  const std::string& path = reader.path();
  if (header.format == 0)
    return Failure{path +
                   " is a trace without the records a replay needs (keys, interrupts, the end); "
                   "record the run again with this version's --trace to replay it"};
  if (header.format != station::TraceFile::kFormat)
    return Failure{path + " is a recording of format " + std::to_string(header.format) +
                   "; this version reads format " + std::to_string(station::TraceFile::kFormat) +
                   ": replay it with the version that wrote it (named in its second line)"};
  if (header.program.empty())
    return Failure{path + " names no program: it was not written by a run of one"};
  if (header.program != program)
    return Failure{path + " is a recording of " + header.program + ", not of " + program +
                   ": replay it with " + header.program + " --replay"};
  return station::Done{};
}

// Holds a reference, so the Replay has to outlive the key source it hands out. The timeout and the
// time are ignored: the number of platform calls decides when a key comes.
class Replay::Keys final : public station::KeySource {
 public:
  explicit Keys(Replay& replay) : replay_(replay) {}
  void poll(std::deque<std::uint8_t>& queue, std::uint64_t) override {
    replay_.deliver_keys(queue);
  }
  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds, std::uint64_t) override {
    replay_.waits_for_key(queue);
  }
  bool closed() const override { return replay_.keys_closed_; }

 private:
  Replay& replay_;
};

Replay::Replay(RecordingReader& reader, std::string program)
    : reader_(reader), program_(std::move(program)) {}

Replay::~Replay() {
  detach();
}

std::unique_ptr<station::KeySource> Replay::keys() {
  return std::make_unique<Keys>(*this);
}

void Replay::attach(station::Station& station) {
  // Built so (StationConfig::every_port): mapping every port would cost more than most runs.
  if (station.ports().device_at(0x0000) != this || station.ports().device_at(0xFFFF) != this)
    throw std::logic_error("a replay's station answers every port through it");
  station_ = &station;
  after_access_ = std::make_unique<station::Timer>(station.clock(),
                                                   [&station] { station.take_fed_interrupts(); });
  station.set_interrupt_feed(this);
  if (reader_.header().has(kOptionPollBound)) station.set_poll_bound(this);
  station.add_observer(this);
}

void Replay::detach() {
  if (!station_) return;
  station_->remove_observer(this);
  if (station_->poll_bound() == this) station_->set_poll_bound(nullptr);
  station_->set_interrupt_feed(nullptr);
  after_access_.reset();
  station_ = nullptr;
}

void Replay::push_record(Record record) {
  if (pending_.empty()) {
    due_from_call_ = record.call;
    if (station_) station_->set_feed_waiting(true);
  }
  pending_.push_back(std::move(record));
}

void Replay::pop_record() {
  pending_.pop_front();
  if (!pending_.empty()) {
    due_from_call_ = pending_.front().call;
    return;
  }
  due_from_call_ = kNever;
  if (station_) station_->set_feed_waiting(false);
  at_ = after_records_;
}

std::uint8_t Replay::stepped_on(std::uint8_t value) {
  step_on();
  return value;
}

void Replay::step_on() {
  if (at_ == round_end_) {
    if (--rounds_left_ != 0) {
      at_ = round_begin_;
      left_ = at_->count;
      return;
    }
    round_end_ = nullptr;
  }
  read_on();
  interrupt_after_access();
}

void Replay::read_on() {
  for (;;) {
    switch (at_->kind()) {
      case Step::Kind::read:
      case Step::Kind::write:
        left_ = at_->count;
        break;
      case Step::Kind::repeat:
        // Its lines follow it (one at least), as often as it has rounds.
        round_begin_ = at_ + 1;
        round_end_ = round_begin_ + at_->index;
        rounds_left_ = at_->count;
        at_ = round_begin_;
        continue;
      case Step::Kind::record:
        push_record(std::move(part_.records[at_->index]));
        ++at_;
        continue;
      case Step::Kind::more:
        reader_.read_steps(part_, kStepsAtATime);
        at_ = part_.steps.data();
        continue;
      case Step::Kind::end:
        break;
      case Step::Kind::bad:
        throw station::StationExit{station::kExitReplayDiverged, program_ + ": " + part_.bad};
    }
    break;
  }
  if (pending_.empty()) {
    due_from_call_ = kNever;
    if (station_) station_->set_feed_waiting(false);
    return;
  }
  // The records are taken before the access, or the access leaves the recording.
  after_records_ = at_;
  at_ = &kHeld;
}

const Record* Replay::front_record() {
  // When an access is already held, fill() returns at once, so null means that the recording goes
  // on with an access or has ended. The pointer is good until its record is popped.
  if (pending_.empty()) fill();
  return pending_.empty() ? nullptr : &pending_.front();
}

std::string Replay::holds() {
  if (const Record* record = front_record()) return record_text(*record);
  if (at_->is_access())
    return "access " + access_text(at_->access_kind(), at_->port(), at_->value());
  return "nothing more (the file ends there)";
}

// accesses_ counts matched accesses, so the failing one is the next: after 41 matches the message
// names access 42.
void Replay::diverged(const std::string& what_the_program_did) {
  std::string digest = station_ ? screen_digest(station_->screen(), text_) : "none";
  throw station::StationExit{
      station::kExitReplayDiverged,
      program_ + ": the replay left its recording at access " + std::to_string(accesses_ + 1) +
          " (call " + std::to_string(calls()) + "): the program " + what_the_program_did +
          ", the recording holds " + holds() + "; screen digest " + digest +
          ", at the last key wait " + last_screen_};
}

void Replay::expect(station::PortAccess::Kind kind, std::uint16_t port, std::uint8_t value) {
  const bool read = kind == station::PortAccess::Kind::read;
  fill();
  // The cursor is on an access only when no record comes before it.
  const bool same = at_->match == Step::key(static_cast<Step::Kind>(kind), port) &&
                    (read || at_->value() == value);
  if (!same) [[unlikely]] {
    char did[48];
    if (read)
      std::snprintf(did, sizeof did, "read port %04X", port);
    else
      std::snprintf(did, sizeof did, "wrote %02X to port %04X", value, port);
    diverged(did);
  }
}

std::uint8_t Replay::read_slowly(std::uint16_t port) {
  // Once the replay is over (the station putting back what the program left): the open bus.
  if (!station_) return station::PortBus::kOpenBus;
  expect(station::PortAccess::Kind::read, port, 0);
  const std::uint8_t value = at_->value();
  if (station::BoardWindow::holds(port)) board_reads_.note(value);
  ++accesses_;
  return --left_ == 0 ? played_out(value) : value;
}

void Replay::write_slowly(std::uint16_t port, std::uint8_t value) {
  if (!station_) return;
  expect(station::PortAccess::Kind::write, port, value);
  ++accesses_;
  if (--left_ == 0) played_out(value);
}

void Replay::interrupt_after_access() {
  if (due_from_call_ > calls()) return;
  const Record* record = front_record();
  if (!record || record->kind != Record::Kind::interrupt || record->call > calls()) return;
  after_access_->arm_at(station_->clock().now_ns());
}

std::optional<std::uint8_t> Replay::due() {
  if (due_from_call_ > calls()) return std::nullopt;
  const Record* record = front_record();
  if (!record || record->call > calls()) return std::nullopt;
  if (record->kind == Record::Kind::interrupt) {
    const std::uint8_t vector = record->code;
    pop_record();
    return vector;
  }
  end_from_outside(*record);
  return std::nullopt;
}

std::optional<std::uint64_t> Replay::interrupt_time(std::uint64_t call) {
  if (due_from_call_ > call) return std::nullopt;
  const Record* record = front_record();
  if (!record || record->kind != Record::Kind::interrupt || record->call != call)
    return std::nullopt;
  return record->time_ns;
}

void Replay::end_from_outside(const Record& record) {
  if (!ended_from_outside(record) || record.call > calls()) return;
  // The record stays for finish().
  if (record.status > 128) {
    // As the runner's handler leaves a signal: the station ends the run at this boundary.
    station::pending_exit_signal = record.status - 128;
    station_->boundary();
  }
  // The device's own line, as the recording holds it (escaped already, which escaping keeps).
  throw station::StationExit{record.status, record.message};
}

bool Replay::reached(std::uint64_t) {
  if (due_from_call_ > calls()) return false;
  const Record* record = front_record();
  if (!record || record->kind != Record::Kind::bound || record->call > calls()) return false;
  pop_record();
  return true;
}

bool Replay::deliver_keys(std::deque<std::uint8_t>& queue) {
  bool delivered = false;
  for (const Record* record = front_record(); record && record->call <= calls();
       record = front_record()) {
    if (record->kind == Record::Kind::key) {
      queue.push_back(record->code);
      delivered = true;
    } else if (record->kind == Record::Kind::keys_closed) {
      keys_closed_ = true;
    } else {
      break;
    }
    pop_record();
  }
  return delivered;
}

void Replay::waits_for_key(std::deque<std::uint8_t>& queue) {
  if (deliver_keys(queue) || keys_closed_) return;
  const Record* record = front_record();
  // An interrupt of this call is taken at the boundary that follows; the key comes after it.
  if (record && record->kind == Record::Kind::interrupt && record->call <= calls()) return;
  // A signal (Ctrl-C, a kill) or the board's device ended the run while it waited.
  if (record) end_from_outside(*record);
  diverged("waits for a key");
}

void Replay::key_wait() {
  const Record* record = front_record();
  if (!record || record->kind != Record::Kind::screen || record->call != calls())
    diverged("waits for a key");
  const std::string digest = screen_digest(station_->screen(), text_);
  if (digest != record->digest) {
    diverged("waits for a key with screen digest " + digest + " where the recording's is " +
             record->digest);
  }
  last_screen_ = digest;
  pop_record();
}

station::RunEnd Replay::finish(const station::RunEnd& end) {
  if (end.status == station::kExitReplayDiverged) return end;
  try {
    const Record* record = front_record();
    if (!record || record->kind != Record::Kind::end) {
      diverged("ended (status " + std::to_string(end.status) + ")");
    }
    // The program's own end, held against the recorded one: its status, its screen and its
    // message (which the recording holds escaped).
    const std::string digest = screen_digest(station_->screen(), text_);
    const std::string message = station::escaped(end.message);
    if (record->status != end.status || record->digest != digest || record->message != message) {
      diverged("ended with status " + std::to_string(end.status) + ", screen digest " + digest +
               (message.empty() ? std::string(" and no message") : " and message " + message));
    }
    // Nothing may follow the end: the reader refused it when it read on past the last access.
    pop_record();
  } catch (const station::StationExit& exit) {
    return {exit.status, exit.message};
  }
  return end;
}

}  // namespace replay
