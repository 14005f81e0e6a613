// SPDX-License-Identifier: GPL-2.0-or-later
// Writes what a replay needs into the run's trace, between the accesses and in their order: the
// program and the options that shaped the run, every key with the platform call at which it came,
// every interrupt taken, every end of a poll loop by its bound, the screen's digest at every key
// wait, and the end with the last screen's digest.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "replay/record_lines.h"
#include "replay/screen_digest.h"
#include "station/exit.h"
#include "station/keyboard.h"
#include "station/station.h"
#include "station/trace_file.h"

namespace replay {

class FieldRecorder final : public station::ConsoleObserver, public station::StationObserver {
 public:
  // Writes the header's program and option lines into `trace` now. It outlives the station that
  // takes its keys.
  FieldRecorder(station::TraceFile& trace, const RecordingHeader& header);
  ~FieldRecorder() override;
  FieldRecorder(const FieldRecorder&) = delete;
  FieldRecorder& operator=(const FieldRecorder&) = delete;

  // The keys as the station will take them, each noted as it comes.
  std::unique_ptr<station::KeySource> watch_keys(std::unique_ptr<station::KeySource> keys);
  // Before the run, after whatever sets the poll bound: watches the station.
  void attach(station::Station& station);
  // The run is over: the end line; the station is no longer watched, and nothing more written.
  void end(const station::RunEnd& end);

  void text_written(std::string_view text) override { text_.add(text); }
  void key_wait() override;
  void interrupt_taken(std::uint8_t vector, std::uint64_t now_ns) override;

 private:
  class WatchedKeys;
  class WatchedBound;
  void keys_came(const std::deque<std::uint8_t>& queue, std::size_t from);
  void keys_closed();
  void bound_reached();
  void note(const char* what, const std::string& rest);

  station::TraceFile& trace_;
  station::Station* station_ = nullptr;
  std::unique_ptr<WatchedBound> bound_;
  bool ended_ = false;
  TextDigest text_;
};

}  // namespace replay
