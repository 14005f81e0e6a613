// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a recording (a --trace file of format 2) as the run made it: its header first, then every
// access, repeats and counts expanded one at a time, with the records between them in order. An
// access's time is its own where the trace wrote its line's accesses at steady intervals (a count
// one I/O cycle apart, each round of a repeat as far after the one before as the repeat's line is
// after its group's first); where it did not ("last T"), as if it had. The one reader of the
// format: the replay and the tests of the trace file read through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "replay/record_lines.h"
#include "replay/recording_steps.h"
#include "station/io_cycle.h"
#include "station/ports.h"
#include "station/result.h"

namespace replay {

class RecordingReader {
 public:
  // Opens `path` and reads its header; the one line when it cannot be read.
  static station::Result<std::unique_ptr<RecordingReader>> open(const std::string& path);
  // The same from a stream opened elsewhere, which the reader takes; `path` names it.
  static station::Result<std::unique_ptr<RecordingReader>> open(std::FILE* file,
                                                                const std::string& path);
  // The I/O cycle the trace counts its repeated accesses in (station::kIoCycleNs unless told).
  void set_io_cycle(std::uint64_t io_cycle_ns) { io_cycle_ns_ = io_cycle_ns; }
  // Longer than any line this version writes by far (an end message of escaped paths), short
  // enough that a line of a damaged file costs little memory.
  static constexpr std::size_t kLongestLine = 64 * 1024;
  // An option's value: a bench's path or a DUT (record::kLongestDut) and their words.
  static constexpr std::size_t kLongestOptionValue = 8192;
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  const RecordingHeader& header() const { return header_; }
  const std::string& path() const { return path_; }
  // The line the last entry came from (a repeat's accesses: the repeat line).
  int line_number() const { return line_number_; }

  // The next access or record; std::monostate at the end of the file. A line that is not in the
  // format, or anything after the end record, throws std::runtime_error naming the file and the
  // line.
  using Entry = std::variant<std::monostate, station::PortAccess, Record>;
  Entry next();
  // The next access when it is one of the repeats or counts being played out (no line to read,
  // nothing built): most of a run's accesses. False: next() reads on.
  bool next_played(station::PortAccess& access) {
    if (play_left_ == 0) return next_in_group(access);
    --play_left_;
    access = playing_[play_index_].access;
    access.time_ns = play_time_ns_;
    play_time_ns_ += io_cycle_ns_;
    return true;
  }
  // The steps of the lines that follow, into `into` (emptied first): at least `at_least` of them
  // where the file holds that many, and always to the end of an access line, so the records before
  // an access come in the same part as the access. The last step is `more`, `end`, or `bad` with
  // the line that a next() would throw there. Not to be mixed with next().
  void read_steps(Steps& into, std::size_t at_least);

 private:
  RecordingReader(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  struct Line {
    station::PortAccess access;
    std::uint64_t count;
  };
  bool next_in_group(station::PortAccess& access);
  // The next part of the file into buffer_; false at its end.
  bool fill_buffer();
  bool read_line(std::string& line);
  [[noreturn]] void bad_line(std::string_view line) const;
  void read_header();
  // The next line of the body that holds something; false at the end of the file.
  bool next_body_line(std::string& line);
  // Parses one line of the body: an access line starts playing, a repeat line plays its group
  // again; a record is put in `record`.
  enum class Taken { access, repeat, record };
  Taken take(std::string_view line, Record& record);

  std::FILE* file_;
  std::string path_;
  // What has been read of the file and not yet split into lines: next_..filled_ of buffer_.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> buffer_;
  const char* next_ = nullptr;
  const char* filled_ = nullptr;
  RecordingHeader header_;
  std::optional<std::string> first_body_line_;
  std::string line_;  // the line being read (kept, so its buffer is too)
  int line_number_ = 0;
  bool ended_ = false;  // the end record was read: nothing may follow
  // The access lines written since the last repeat or record: what a repeat line refers to.
  std::vector<Line> since_repeat_;
  // What is being played out: lines, each `count` times, the whole `rounds` times.
  std::vector<Line> playing_;
  std::size_t play_index_ = 0;
  std::uint64_t play_left_ = 0;  // accesses of playing_[play_index_] still to come
  std::uint64_t rounds_left_ = 0;
  std::uint64_t play_time_ns_ = 0;     // the time of the next access played
  std::uint64_t round_shift_ns_ = 0;   // how far this round of a repeat is after the lines it plays
  std::uint64_t repeat_shift_ns_ = 0;  // how far each round is after the one before
  std::uint64_t io_cycle_ns_ = station::kIoCycleNs;
};

}  // namespace replay
