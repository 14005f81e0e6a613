// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/field_recorder.h"

#include <cstdio>

#include "replay/screen_digest.h"
#include "station/escaped_text.h"

namespace replay {

// Turns the events of a run into text lines in its trace. Keys and poll-bound answers are caught
// by wrappers that pass each call on to the real object and report what came back; screens and
// interrupts arrive through the station's observer calls. These reports meet in note(), which
// stamps them with the station's clock and call count and drops them before attach() and after
// end(). The text the program writes gathers in one digest, used for every screen line and for the
// end line, which record_text() formats.
std::string record_text(const Record& record) {
  char head[64];
  std::snprintf(head, sizeof head, "%llu ", static_cast<unsigned long long>(record.time_ns));
  const std::string call = std::to_string(record.call);
  char code[8];
  // Always two digits, so 0x0D becomes "0D": the reader rejects a code of any other length.
  std::snprintf(code, sizeof code, "%02X", record.code);
  switch (record.kind) {
    case Record::Kind::key:
      return head + std::string("key ") + call + " " + code;
    case Record::Kind::keys_closed:
      return head + std::string("keys-closed ") + call;
    case Record::Kind::interrupt:
      return head + std::string("interrupt ") + call + " " + code;
    case Record::Kind::bound:
      return head + std::string("bound ") + call;
    case Record::Kind::screen:
      return head + std::string("screen ") + call + " " + record.digest;
    case Record::Kind::end: {
      std::string text =
          head + std::string("end ") + call + " status " + std::to_string(record.status);
      // A status above 128 stands for a signal, as in shells: 143 adds "signal 15". The reader
      // skips this pair, since the status already holds it.
      if (record.status > 128) text += " signal " + std::to_string(record.status - 128);
      text += " screen " + record.digest;
      // The message comes last because it may contain spaces and the reader takes the rest of the
      // line. It must already be escaped, as nothing here keeps a line break out.
      if (!record.message.empty()) text += " message " + record.message;
      return text;
    }
  }
  return head;
}

// Every key the program's source hands the station, and the moment it found the source closed.
class FieldRecorder::WatchedKeys final : public station::KeySource {
 public:
  WatchedKeys(std::unique_ptr<station::KeySource> keys, FieldRecorder& recorder)
      : keys_(std::move(keys)), recorder_(recorder) {}
  void poll(std::deque<std::uint8_t>& queue, std::uint64_t now_ns) override {
    // The queue may still hold older keys, so its size before the call marks where the new ones
    // begin. This relies on the source only appending.
    const std::size_t from = queue.size();
    keys_->poll(queue, now_ns);
    seen(queue, from);
  }
  void wait(std::deque<std::uint8_t>& queue, std::chrono::milliseconds timeout,
            std::uint64_t now_ns) override {
    const std::size_t from = queue.size();
    keys_->wait(queue, timeout, now_ns);
    seen(queue, from);
  }
  std::optional<std::uint64_t> next_key_ns() const override { return keys_->next_key_ns(); }
  int fd() const override { return keys_->fd(); }
  bool closed() const override { return keys_->closed(); }

 private:
  // Keys are reported before the closing, so those that came in the same call stand ahead of it in
  // the trace. closed_ lets the closing be reported once, however often the source is asked
  // afterwards.
  void seen(const std::deque<std::uint8_t>& queue, std::size_t from) {
    if (queue.size() > from) recorder_.keys_came(queue, from);
    if (!closed_ && keys_->closed()) {
      closed_ = true;
      recorder_.keys_closed();
    }
  }
  std::unique_ptr<station::KeySource> keys_;
  FieldRecorder& recorder_;
  bool closed_ = false;
};

// The poll bound's answers: a loop it ended is a point of the run like a key.
class FieldRecorder::WatchedBound final : public station::PollBound {
 public:
  WatchedBound(station::PollBound& bound, FieldRecorder& recorder)
      : bound_(bound), recorder_(recorder) {}
  bool reached(std::uint64_t now_ns) override {
    const bool reached = bound_.reached(now_ns);
    if (reached) recorder_.bound_reached();
    return reached;
  }
  // Lets end() give the station its own bound back.
  station::PollBound& inner() { return bound_; }

 private:
  station::PollBound& bound_;
  FieldRecorder& recorder_;
};

FieldRecorder::FieldRecorder(station::TraceFile& trace, const RecordingHeader& header)
    : trace_(trace) {
  trace_.note("program " + station::escaped(header.program) + " " +
              station::escaped(header.version));
  for (const auto& [name, value] : header.options)
    trace_.note("option " + name + (value.empty() ? "" : " " + station::escaped(value)));
}

// Defined here because destroying bound_ needs the complete WatchedBound, which the header only
// declares.
FieldRecorder::~FieldRecorder() = default;

std::unique_ptr<station::KeySource> FieldRecorder::watch_keys(
    std::unique_ptr<station::KeySource> keys) {
  return std::make_unique<WatchedKeys>(std::move(keys), *this);
}

void FieldRecorder::attach(station::Station& station) {
  station_ = &station;
  station.add_observer(this);
  station.add_station_observer(*this);
  if (station::PollBound* bound = station.poll_bound()) {
    // The wrapper takes the place of the bound set at this moment; one set later would replace it
    // and its answers would go unrecorded.
    bound_ = std::make_unique<WatchedBound>(*bound, *this);
    station.set_poll_bound(bound_.get());
  }
}

// `rest` brings its own leading space: "key" with " 0D" at time 1200 and call 37 gives "1200 key
// 37 0D", the same form as record_text().
void FieldRecorder::note(const char* what, const std::string& rest) {
  if (ended_ || !station_) return;
  trace_.note(std::to_string(station_->clock().now_ns()) + " " + what + " " +
              std::to_string(station_->calls()) + rest);
}

void FieldRecorder::keys_came(const std::deque<std::uint8_t>& queue, std::size_t from) {
  for (std::size_t i = from; i < queue.size(); ++i) {
    char code[8];
    std::snprintf(code, sizeof code, " %02X", queue[i]);
    note("key", code);
  }
}

void FieldRecorder::keys_closed() {
  note("keys-closed", "");
}

void FieldRecorder::bound_reached() {
  note("bound", "");
}

void FieldRecorder::key_wait() {
  note("screen", " " + screen_digest(station_->screen(), text_));
}

void FieldRecorder::interrupt_taken(std::uint8_t vector, std::uint64_t) {
  char code[8];
  std::snprintf(code, sizeof code, " %02X", vector);
  note("interrupt", code);
}

void FieldRecorder::end(const station::RunEnd& end) {
  if (ended_ || !station_) return;
  Record record;
  record.kind = Record::Kind::end;
  record.time_ns = station_->clock().now_ns();
  record.call = station_->calls();
  record.status = end.status;
  record.digest = screen_digest(station_->screen(), text_);
  record.message = station::escaped(end.message);
  trace_.note(record_text(record));
  ended_ = true;
  station_->remove_observer(this);
  station_->remove_station_observer(*this);
  // The bound is put back only if the station still uses the wrapper, so one set in the meantime
  // stays.
  if (bound_ && station_->poll_bound() == bound_.get()) station_->set_poll_bound(&bound_->inner());
}

}  // namespace replay
