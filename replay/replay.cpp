// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/replay.h"

#include <cstdio>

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
  station_ = &station;
  mapping_ = station.ports().map(0x0000, 0xFFFF, *this);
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
  mapping_.release();
  after_access_.reset();
  station_ = nullptr;
}

void Replay::push_record(Record record) {
  if (pending_.empty()) due_from_call_ = record.call;
  pending_.push_back(std::move(record));
}

void Replay::pop_record() {
  pending_.pop_front();
  due_from_call_ = pending_.empty() ? kNever : pending_.front().call;
}

void Replay::fill() {
  while (!has_next_access_ && !at_end_of_file_) {
    RecordingReader::Entry entry;
    try {
      entry = reader_.next();
    } catch (const std::runtime_error& bad) {
      throw station::StationExit{station::kExitReplayDiverged, program_ + ": " + bad.what()};
    }
    if (std::holds_alternative<std::monostate>(entry)) {
      at_end_of_file_ = true;
    } else if (auto* access = std::get_if<station::PortAccess>(&entry)) {
      next_access_ = *access;
      has_next_access_ = true;
    } else {
      push_record(std::move(std::get<Record>(entry)));
    }
  }
  due_from_call_ = pending_.empty() ? kNever : pending_.front().call;
}

const Record* Replay::front_record() {
  if (pending_.empty()) fill();
  return pending_.empty() ? nullptr : &pending_.front();
}

std::string Replay::holds() {
  if (const Record* record = front_record()) return record_text(*record);
  if (has_next_access_)
    return "access " + access_text(next_access_.kind, next_access_.port, next_access_.value);
  return "nothing more (the file ends there)";
}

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
  // Mostly the access is read already and no record comes before it.
  if (!has_next_access_ && pending_.empty()) fill();
  const bool same = pending_.empty() && has_next_access_ && next_access_.kind == kind &&
                    next_access_.port == port && (read || next_access_.value == value);
  if (!same) [[unlikely]] {
    char did[48];
    if (read)
      std::snprintf(did, sizeof did, "read port %04X", port);
    else
      std::snprintf(did, sizeof did, "wrote %02X to port %04X", value, port);
    diverged(did);
  }
  ++accesses_;
}

std::uint8_t Replay::read_slowly(std::uint16_t port) {
  expect(station::PortAccess::Kind::read, port, 0);
  const std::uint8_t value = next_access_.value;
  take_access();
  if (station::BoardWindow::holds(port)) board_reads_.note(value);
  interrupt_after_access();
  return value;
}

void Replay::write_slowly(std::uint16_t port, std::uint8_t value) {
  expect(station::PortAccess::Kind::write, port, value);
  take_access();
  interrupt_after_access();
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
    pending_.pop_front();
    // Nothing may follow the end: the reader refuses it.
    fill();
  } catch (const station::StationExit& exit) {
    return {exit.status, exit.message};
  }
  return end;
}

}  // namespace replay
