// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/trace_file.h"

#include <cerrno>
#include <cstring>

namespace station {
namespace {

// Lines gather here and go to the file in large writes.
constexpr std::size_t kBufferSize = 1 << 16;

// Appends the decimal digits of `value` at `at`; returns the end.
char* append_decimal(std::uint64_t value, char* at) {
  // Twenty digits hold the largest 64-bit value, 18446744073709551615; no terminator is stored.
  char digits[20];
  char* first = digits + sizeof digits;
  // The body runs once even for 0, which so comes out as "0" and not as nothing.
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const auto length = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(at, first, length);
  return at + length;
}

char* append_hex(unsigned value, int digits, char* at) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Takes the highest digit first and keeps leading zeros: 0x301 in four digits gives "0301".
  for (int i = 0; i < digits; ++i) at[i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
  return at + digits;
}

char* append(const char* text, std::size_t length, char* at) {
  std::memcpy(at, text, length);
  return at + length;
}

}  // namespace

TraceFile::TraceFile(std::FILE* file, const std::string& provenance, std::uint64_t io_cycle_ns,
                     bool times_follow_wall)
    : file_(file),
      buffer_(std::make_unique<char[]>(kBufferSize)),
      io_cycle_ns_(io_cycle_ns),
      times_follow_wall_(times_follow_wall) {
  static constexpr char kHeader[] = "# bench-time-ns R|W port value\n";
  write(kHeader, sizeof kHeader - 1);
  // The 3 is for "# " and the newline; a longer provenance is left out whole, because write()
  // cannot take a text larger than the buffer.
  if (!provenance.empty() && provenance.size() + 3 < kBufferSize) {
    write("# ", 2);
    write(provenance.data(), provenance.size());
    write("\n", 1);
  }
  static constexpr char kFormatLine[] = "format 2\n";
  static_assert(kFormat == 2);
  write(kFormatLine, sizeof kFormatLine - 1);
  // A partial repetition never outgrows its group, so adding to it needs no further allocation.
  partial_.reserve(kLongestGroup);
}

// A failure here has nobody to report to; a caller that needs the result calls close() first.
TraceFile::~TraceFile() {
  if (file_) close();
}

void TraceFile::start_run(PortAccess access) {
  if (run_.count > 0) {
    // On the wall clock the same access again goes on with the run after any gap.
    if (times_follow_wall_ && access.kind == run_.first.kind && access.port == run_.first.port &&
        access.value == run_.first.value && access.time_ns >= run_next_ns_ - io_cycle_ns_) {
      ++run_.count;
      // With a cycle of 1000, a run last seen at 5000 and met again at 9000 becomes irregular; its
      // next time is then 10000, from which run_item() gets back 9000 as the last.
      run_.regular = false;
      run_next_ns_ = access.time_ns + io_cycle_ns_;
      return;
    }
    add_item(run_item());
  }
  run_ = {access, 1};
  run_next_ns_ = access.time_ns + io_cycle_ns_;
}

void TraceFile::note(std::string_view line) {
  if (run_.count > 0) add_item(run_item());
  run_.count = 0;
  // Clearing the count is not enough: continues_run() looks only at the time and the access, so a
  // stale time could let an access be counted into no run.
  run_next_ns_ = kNoRun;
  if (group_ != 0) end_repeat();
  // With no earlier lines to look back on, start_repeat() cannot find a group from before the
  // record.
  written_since_repeat_ = 0;
  if (line.size() + 1 < kBufferSize) {
    write(line.data(), line.size());
    write("\n", 1);
  }
}

void TraceFile::add_item(const Item& item) {
  if (group_ != 0) {
    // The repeat goes on while each item is the one a group back: a shift later, or at any time
    // where times follow the wall.
    const Item& expected = back(group_);
    if (item.same_as(expected)) {
      if (item.shifted(expected, shift_ns_)) {
        continue_repeat(item);
        return;
      }
      if (times_follow_wall_) {
        repeat_regular_ = false;
        continue_repeat(item);
        return;
      }
    }
    // The item that breaks a repeat is not lost: after the repeat is written it goes to
    // start_repeat(), where it may begin another.
    end_repeat();
  }
  start_repeat(item);
}

void TraceFile::start_repeat(const Item& item) {
  const std::size_t longest = std::min(written_since_repeat_, kLongestGroup);
  // Tries the shortest group first. After A at 1000 and B at 2000, A at 3000 matches two back,
  // giving group 2 and shift 2000; B at 4000 then completes one repetition.
  for (std::size_t size = 1; size <= longest; ++size) {
    const Item& earlier = back(size);
    // The shift is unsigned, so an earlier item that is not strictly older is passed over.
    if (!item.same_as(earlier) || item.first.time_ns <= earlier.first.time_ns) continue;
    group_ = size;
    shift_ns_ = item.first.time_ns - earlier.first.time_ns;
    repeats_ = 0;
    repeat_start_ns_ = item.first.time_ns;
    repeat_regular_ = item.shifted(earlier, shift_ns_);
    partial_.clear();
    continue_repeat(item);
    return;
  }
  write_line(item);
  remember(item);
  ++written_since_repeat_;
}

void TraceFile::continue_repeat(const Item& item) {
  if (partial_.empty()) partial_start_ns_ = item.first.time_ns;
  partial_.push_back(item);
  // Repeated items enter the history too, so back(group_) is always the same place in the
  // repetition before.
  remember(item);
  if (partial_.size() == group_) {
    ++repeats_;
    last_start_ns_ = partial_start_ns_;
    partial_.clear();
  }
}

void TraceFile::end_repeat() {
  // A group of one leaves nothing in partial_, so back(1) is the repeated item itself.
  if (group_ == 1 && repeats_ == 1) {
    // One line again says it as shortly as a repeat line would, and plainer.
    write_line(back(1));
    ++written_since_repeat_;
  } else if (repeats_ > 0) {
    // "<time> repeat <group> x<count>"
    char line[128];
    char* at = append_decimal(repeat_start_ns_, line);
    at = append(" repeat ", 8, at);
    at = append_decimal(group_, at);
    at = append(" x", 2, at);
    at = append_decimal(repeats_, at);
    if (!repeat_regular_) {
      at = append(" last ", 6, at);
      at = append_decimal(last_start_ns_, at);
    }
    *at++ = '\n';
    write(line, static_cast<std::size_t>(at - line));
    // The repeat line now stands between the older lines and what follows, so new groups may not
    // reach back over it.
    written_since_repeat_ = 0;
  }
  group_ = 0;
  // What came of a repetition that did not finish is written line by line.
  for (const Item& item : partial_) write_line(item);
  // These lines can be repeated in turn. When no repetition was completed, they add to the lines
  // before them, as if no repeat had been tried.
  written_since_repeat_ += partial_.size();
  partial_.clear();
}

void TraceFile::write_line(const Item& item) {
  // "<time> <R|W> <port> <value>[ x<count>]"
  char line[128];
  char* at = append_decimal(item.first.time_ns, line);
  *at++ = ' ';
  *at++ = static_cast<char>(item.first.kind);
  *at++ = ' ';
  at = append_hex(item.first.port, 4, at);
  *at++ = ' ';
  at = append_hex(item.first.value, 2, at);
  if (item.count > 1) {
    at = append(" x", 2, at);
    at = append_decimal(item.count, at);
  }
  if (!item.regular) {
    at = append(" last ", 6, at);
    at = append_decimal(item.last_ns, at);
  }
  *at++ = '\n';
  write(line, static_cast<std::size_t>(at - line));
}

void TraceFile::write(const char* text, std::size_t length) {
  // Flushing empties the buffer but cannot enlarge it, so `length` must not exceed kBufferSize.
  if (kBufferSize - used_ < length) flush_buffer();
  std::memcpy(buffer_.get() + used_, text, length);
  used_ += length;
}

void TraceFile::flush_buffer() {
  if (file_ && error_ == 0 && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed(errno);
  // Emptied even after a failure: later text is then dropped, while write() still has room and the
  // run goes on.
  used_ = 0;
}

void TraceFile::failed(int error) {
  // Keeps the first error only, and uses EIO when errno was 0, since 0 here means no failure.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool TraceFile::flush() {
  flush_buffer();
  if (file_ && error_ == 0 && std::fflush(file_) != 0) failed(errno);
  return error_ == 0;
}

bool TraceFile::close() {
  if (!file_) return error_ == 0;
  // The order matters: the last run may still complete a repeat, so it is added before the repeat
  // is ended, and both before the flush.
  if (run_.count > 0) add_item(run_item());
  run_.count = 0;
  run_next_ns_ = kNoRun;
  if (group_ != 0) end_repeat();
  flush();
  if (std::fclose(file_) != 0) failed(errno);
  // Marks the file as gone, so a second close() or the destructor does not close it again.
  file_ = nullptr;
  return error_ == 0;
}

}  // namespace station
