// SPDX-License-Identifier: GPL-2.0-or-later
// The --trace file: every port access of the run, streamed as it goes, with runs of repeated
// accesses written once with a count, and the records a replay needs between them (the format is
// in docs/trace.md and docs/replay.md).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "station/io_cycle.h"
#include "station/ports.h"

namespace station {

class TraceFile final : public PortTap {
 public:
  // The longest group of accesses whose repetitions are written as one line.
  static constexpr std::size_t kLongestGroup = 16;

  // The version of the format written, on the line "format 2" after the comments.
  static constexpr int kFormat = 2;

  // Takes the file over. `provenance` names the run in a second header line (none when empty);
  // `io_cycle_ns` is the bench time of one access. With `times_follow_wall` repeats collapse
  // whatever time passed between them, keeping the first and last; without, only repeats at
  // steady intervals do, and every access keeps its time.
  explicit TraceFile(std::FILE* file, const std::string& provenance = "",
                     std::uint64_t io_cycle_ns = kIoCycleNs, bool times_follow_wall = false);
  ~TraceFile() override;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // A poll loop mostly repeats the access before, one I/O cycle on: that is counted inline.
  void record(PortAccess access) override {
    if (continues_run(access)) [[likely]] {
      ++run_.count;
      run_next_ns_ += io_cycle_ns_;
      return;
    }
    start_run(access);
  }
  // Writes a record line (a key, an interrupt, the end) after every access before it; no repeat
  // reaches across it.
  void note(std::string_view line);
  // Writes out what is buffered (not a repeat still under way); false when that, or anything
  // before it, failed.
  bool flush();
  // Writes what is held back, flushes and closes the file; false when any of it could not be
  // written.
  bool close();
  // Why the first write that failed did (an errno value); 0 when none has. The trace stops there.
  int error() const { return error_; }

 private:
  // An access and how many times it came: each one I/O cycle after the one before when regular,
  // else at times of which the first and last are kept.
  struct Item {
    PortAccess first;
    std::uint64_t count;
    std::uint64_t last_ns = 0;
    bool regular = true;
    bool same_as(const Item& other) const {
      return first.kind == other.first.kind && first.port == other.first.port &&
             first.value == other.first.value && count == other.count;
    }
    // The same, `shift_ns` later, to the nanosecond.
    bool shifted(const Item& other, std::uint64_t shift_ns) const {
      return regular == other.regular && first.time_ns == other.first.time_ns + shift_ns &&
             last_ns == other.last_ns + shift_ns;
    }
  };
  // The run under way as an item: its last access one step before the next would come.
  Item run_item() const {
    return {run_.first, run_.count, run_next_ns_ - io_cycle_ns_, run_.regular};
  }

  // Writes the run that ended, if any, and starts one with `access`.
  void start_run(PortAccess access);
  void add_item(const Item& item);
  // Looks for a group of the lines just written that `item` starts to repeat.
  void start_repeat(const Item& item);
  void continue_repeat(const Item& item);
  void end_repeat();
  void write_line(const Item& item);
  void remember(const Item& item) { history_[history_end_++ % history_.size()] = item; }
  // Lines are far shorter than the buffer.
  void write(const char* text, std::size_t length);
  void flush_buffer();
  void failed(int error);
  const Item& back(std::size_t distance) const {
    return history_[(history_end_ - distance) % history_.size()];
  }

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
  std::uint64_t io_cycle_ns_;
  bool times_follow_wall_;

  // The run under way: one access again and again, each one I/O cycle after the one before (none
  // while its count is 0). It is written once it ends.
  bool continues_run(const PortAccess& access) const {
    return access.time_ns == run_next_ns_ && access.kind == run_.first.kind &&
           access.port == run_.first.port && access.value == run_.first.value;
  }
  static constexpr std::uint64_t kNoRun = ~std::uint64_t{0};
  Item run_{};
  // When the run's next access would come; kNoRun (no access comes then) while there is none.
  std::uint64_t run_next_ns_ = kNoRun;

  // The last items, as they came (written or repeated).
  std::array<Item, kLongestGroup> history_{};
  std::size_t history_end_ = 0;
  // Items written as lines since the last repeat line: a group must be among them.
  std::size_t written_since_repeat_ = 0;

  std::size_t group_ = 0;  // 0: no repeat under way; else the group's size
  std::uint64_t shift_ns_ = 0;
  std::uint64_t repeats_ = 0;
  std::uint64_t repeat_start_ns_ = 0;
  std::uint64_t last_start_ns_ = 0;  // of the last whole repetition
  std::uint64_t partial_start_ns_ = 0;
  bool repeat_regular_ = true;  // every repetition exactly a shift later
  std::vector<Item> partial_;   // items of the repetition under way
};

}  // namespace station
