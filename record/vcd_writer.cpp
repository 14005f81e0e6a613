// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/vcd_writer.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>

namespace record {
namespace {

// Identifier codes, shortest first, from printable characters that no reader takes for the start
// of a keyword ('$') or a time ('#').
std::string code_for(std::size_t index) {
  static constexpr std::string_view kChars =
      "!\"%&'()*+,-./"
      "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  std::string code;
  do {
    // Writes the index in base 92, least significant digit first: 0 gives "!", 91 gives "~" and 92
    // gives "!" followed by a double quote. No two indexes share a code.
    code += kChars[index % kChars.size()];
    index /= kChars.size();
  } while (index > 0);
  return code;
}

char level_char(int level) {
  return level < 0 ? 'x' : level ? '1' : '0';
}

}  // namespace

VcdWriter::VcdWriter(std::FILE* file, const Header& header, const std::vector<Wire>& wires)
    : file_(file) {
  put("$date " + header.date + " $end\n");
  put("$version " + header.version + " $end\n");
  put("$comment " + header.comment + " $end\n");
  put("$timescale 1 ns $end\n");
  put("$scope module " + header.scope + " $end\n");
  for (std::size_t i = 0; i < wires.size(); ++i) {
    codes_.push_back(code_for(i));
    levels_.push_back(wires[i].start);
    // Marks a wire that has not changed yet. With 0 here, a first change at time 0 would be taken
    // for a second one and moved to 1 ns.
    changed_at_.push_back(UINT64_MAX);
    put("$var wire 1 " + codes_[i] + " " + wires[i].name + " $end\n");
  }
  put("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (std::size_t i = 0; i < wires.size(); ++i)
    put(std::string(1, level_char(levels_[i])) + codes_[i] + "\n");
  put("$end\n");
}

VcdWriter::~VcdWriter() {
  if (file_) (void)close(now_ns_);  // a run that ends early has no one to tell
}

void VcdWriter::put(const std::string& text) {
  // After the first failure nothing more is written. The error is kept for flush() or close() to
  // report, since the constructor and set() return nothing.
  if (!file_ || error_) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errno ? errno : EIO;
}

void VcdWriter::at(std::uint64_t ns) {
  // The clock only moves forward, so once set() has pushed it a nanosecond ahead, a call with the
  // earlier time is written at the pushed time.
  if (ns <= now_ns_) return;
  now_ns_ = ns;
  time_written_ = false;
}

void VcdWriter::set(std::size_t wire, bool level, std::uint64_t now_ns) {
  // The unknown level -1 equals neither 0 nor 1, so a wire's first known level is written even
  // when it is low.
  if (wire >= levels_.size() || levels_[wire] == static_cast<int>(level)) return;
  at(now_ns);
  // A wire that rises and falls at 100 has its fall under #101, and another wire's first change
  // given as 100 after that lands there too.
  if (changed_at_[wire] == now_ns_) at(now_ns_ + 1);
  if (!time_written_) {
    char line[32];
    std::snprintf(line, sizeof line, "#%" PRIu64 "\n", now_ns_);
    put(line);
    time_written_ = true;
  }
  levels_[wire] = level;
  changed_at_[wire] = now_ns_;
  put(std::string(1, level_char(level)) + codes_[wire] + "\n");
}

station::Result<station::Done> VcdWriter::flush() {
  errno = 0;
  if (file_ && !error_ && std::fflush(file_) != 0) error_ = errno ? errno : EIO;
  if (error_) return station::Failure{std::strerror(error_)};
  return station::Done{};
}

station::Result<station::Done> VcdWriter::close(std::uint64_t end_ns) {
  if (!file_) {
    if (error_) return station::Failure{std::strerror(error_)};
    return station::Done{};
  }
  // The end time, so a viewer shows the whole run and not only up to the last change.
  at(end_ns);
  if (!time_written_) {
    char line[32];
    std::snprintf(line, sizeof line, "#%" PRIu64 "\n", now_ns_);
    put(line);
  }
  errno = 0;
  if (std::fflush(file_) != 0 && !error_) error_ = errno ? errno : EIO;
  // Runs even after an earlier error, so the file is released; the first error is the one
  // reported. The null file_ then keeps the destructor from closing it again.
  if (std::fclose(file_) != 0 && !error_) error_ = errno ? errno : EIO;
  file_ = nullptr;
  if (error_) return station::Failure{std::strerror(error_)};
  return station::Done{};
}

}  // namespace record
