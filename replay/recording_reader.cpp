// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/recording_reader.h"

#include <sys/types.h>
#include <unistd.h>
#include <algorithm>
#include <array>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "station/escaped_text.h"

namespace replay {
namespace {

// A whole word as an unsigned number, as strtoull reads it in the C locale: up to a NUL byte,
// hexadecimal with or without 0x, no sign, nothing after it.
bool parse_number(std::string_view word, std::uint64_t& value, int base = 10) {
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  std::size_t at = 0;
  if (base == 16 && word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') &&
      word[2] != '\0')
    at = 2;
  value = 0;
  for (; at < word.size() && word[at] != '\0'; ++at) {
    const char c = word[at];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (__builtin_mul_overflow(value, static_cast<std::uint64_t>(base), &value) ||
        __builtin_add_overflow(value, digit, &value))
      return false;
  }
  return true;
}

// White space as a stream skips it in the C locale: space, tab, LF, VT, FF, CR.
bool blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The next word of `rest` (empty when there is none), `rest` left after it.
std::string_view next_word(std::string_view& rest) {
  std::size_t at = 0;
  while (at < rest.size() && blank(rest[at])) ++at;
  std::size_t end = at;
  while (end < rest.size() && !blank(rest[end])) ++end;
  const std::string_view word = rest.substr(at, end - at);
  rest.remove_prefix(end);
  return word;
}

bool parse_count(std::string_view word, std::uint64_t& count) {
  return word.size() >= 2 && word[0] == 'x' && parse_number(word.substr(1), count) && count > 0;
}

// A line's words, split at blanks as a stream reads them: the first few kept (more than any line
// of the format checks), all of them counted.
class Words {
 public:
  explicit Words(std::string_view line) {
    const char* at = line.data();
    const char* const end = at + line.size();
    for (;;) {
      while (at != end && blank(*at)) ++at;
      if (at == end) break;
      const char* const start = at;
      while (at != end && !blank(*at)) ++at;
      if (size_ < kept_.size()) kept_[size_] = {start, static_cast<std::size_t>(at - start)};
      ++size_;
    }
  }
  std::size_t size() const { return size_; }
  // Word `i` (of those kept; past them, and past the last, empty).
  std::string_view operator[](std::size_t i) const { return i < kept_.size() ? kept_[i] : ""; }

 private:
  std::array<std::string_view, 12> kept_{};
  std::size_t size_ = 0;
};

}  // namespace

station::Result<std::unique_ptr<RecordingReader>> RecordingReader::open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file)
    return station::Failure{"cannot read the recording " + path + ": " + std::strerror(errno)};
  return open(file, path);
}

station::Result<std::unique_ptr<RecordingReader>> RecordingReader::open(std::FILE* file,
                                                                        const std::string& path) {
  std::unique_ptr<RecordingReader> reader(new RecordingReader(file, path));
  try {
    reader->read_header();
  } catch (const std::runtime_error& bad) {
    return station::Failure{bad.what()};
  }
  return reader;
}

RecordingReader::~RecordingReader() {
  std::fclose(file_);
}

bool RecordingReader::fill_buffer() {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  // A file, a pipe or a FIFO through its descriptor: what has come so far, as stdio would hand it
  // on (a pipe's writer need not fill the buffer first); a stream in memory through stdio.
  const int fd = ::fileno(file_);
  for (;;) {
    const ssize_t got =
        fd >= 0 ? ::read(fd, buffer_.get(), kBufferSize)
                : static_cast<ssize_t>(std::fread(buffer_.get(), 1, kBufferSize, file_));
    if (got < 0 && errno == EINTR) continue;
    // An error reads as the end of the file, as stdio's did.
    next_ = buffer_.get();
    filled_ = next_ + std::max<ssize_t>(got, 0);
    return got > 0;
  }
}

bool RecordingReader::read_line(std::string& line) {
  line.clear();
  // Read once, in order, a buffer at a time.
  for (;;) {
    if (next_ == filled_ && !fill_buffer()) {
      if (line.empty()) return false;
      ++line_number_;
      return true;
    }
    const auto* end_of_line = static_cast<const char*>(
        std::memchr(next_, '\n', static_cast<std::size_t>(filled_ - next_)));
    const char* const until = end_of_line ? end_of_line : filled_;
    if (line.size() + static_cast<std::size_t>(until - next_) > kLongestLine) {
      ++line_number_;
      throw std::runtime_error("the recording " + path_ + " has a line longer than " +
                               std::to_string(kLongestLine) + " bytes (line " +
                               std::to_string(line_number_) +
                               "), which no run writes: it is damaged or not a recording");
    }
    line.append(next_, until);
    next_ = until;
    if (end_of_line) {
      ++next_;
      ++line_number_;
      return true;
    }
  }
}

void RecordingReader::bad_line(std::string_view line) const {
  throw std::runtime_error("the recording " + path_ +
                           " has a line that is not in its format (line " +
                           std::to_string(line_number_) + ": " +
                           station::escaped(std::string(line.substr(0, 60))) + ")");
}

void RecordingReader::read_header() {
  std::string line;
  while (read_line(line)) {
    if (line.starts_with("#")) continue;
    // Read as a stream of words would read them.
    std::string_view rest = line;
    const std::string_view what = next_word(rest);
    if (what == "format") {
      // A number greater than 0 that fits an int, a + before it or not; what follows is not read.
      std::string_view digits =
          rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t\n\v\f\r")));
      if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
      std::size_t count = 0;
      std::uint64_t format = 0;
      while (count < digits.size() && digits[count] >= '0' && digits[count] <= '9' &&
             format <= std::numeric_limits<int>::max())
        format = format * 10 + static_cast<std::uint64_t>(digits[count++] - '0');
      while (count < digits.size() && digits[count] >= '0' && digits[count] <= '9') ++count;
      if (count == 0 || format == 0 || format > std::numeric_limits<int>::max()) bad_line(line);
      header_.format = static_cast<int>(format);
    } else if (what == "program") {
      // A word missing leaves what it names as it was, as a stream did.
      if (const std::string_view program = next_word(rest); !program.empty()) {
        header_.program = program;
        if (const std::string_view version = next_word(rest); !version.empty())
          header_.version = version;
      }
    } else if (what == "option") {
      const std::string name(next_word(rest));
      // The rest of the line after the blanks that follow the name (none without a name).
      std::string value;
      if (!name.empty()) {
        const std::size_t from = rest.find_first_not_of(" \t\n\v\f\r");
        if (from != std::string_view::npos) value = rest.substr(from);
      }
      if (value.size() > kLongestOptionValue)
        throw std::runtime_error("the recording " + path_ + " has an option " +
                                 station::escaped(name.substr(0, 40)) + " longer than " +
                                 std::to_string(kLongestOptionValue) + " bytes (line " +
                                 std::to_string(line_number_) +
                                 "), which no run writes: it is damaged or not a recording");
      header_.options.emplace_back(name, value);
    } else {
      first_body_line_ = line;
      return;
    }
  }
}

bool RecordingReader::next_in_group(station::PortAccess& access) {
  while (rounds_left_ > 0 && !playing_.empty()) {
    // The next line of the group, or the next round of it.
    if (++play_index_ >= playing_.size()) {
      play_index_ = 0;
      --rounds_left_;
      if (rounds_left_ == 0) {
        playing_.clear();
        return false;
      }
      round_shift_ns_ += repeat_shift_ns_;
    }
    play_left_ = playing_[play_index_].count;
    if (play_left_ == 0) continue;
    --play_left_;
    access = playing_[play_index_].access;
    access.time_ns += round_shift_ns_;
    play_time_ns_ = access.time_ns + io_cycle_ns_;
    return true;
  }
  return false;
}

bool RecordingReader::next_body_line(std::string& line) {
  for (;;) {
    if (first_body_line_) {
      line = std::move(*first_body_line_);
      first_body_line_.reset();
    } else if (!read_line(line)) {
      return false;
    }
    if (line.starts_with("#") || line.empty()) continue;
    if (ended_)
      throw std::runtime_error(
          "the recording " + path_ + " holds more after its end record (line " +
          std::to_string(line_number_) + ": " + station::escaped(line.substr(0, 60)) +
          "): it was edited or is two files in one");
    return true;
  }
}

RecordingReader::Entry RecordingReader::next() {
  for (;;) {
    if (station::PortAccess access; next_played(access)) return access;
    if (!next_body_line(line_)) return std::monostate{};
    if (Record record; take(line_, record) == Taken::record) return record;
  }
}

void RecordingReader::read_steps(Steps& into, std::size_t at_least) {
  into.steps.clear();
  into.records.clear();
  into.bad.clear();
  auto add_access = [&into](const Line& line) {
    into.steps.push_back(Step::access_of(static_cast<Step::Kind>(line.access.kind),
                                         line.access.port, line.access.value, line.count));
  };
  try {
    while (next_body_line(line_)) {
      Record record;
      switch (take(line_, record)) {
        case Taken::record:
          into.steps.push_back(
              Step::mark(Step::Kind::record, static_cast<std::uint32_t>(into.records.size())));
          into.records.push_back(std::move(record));
          continue;
        case Taken::access:
          add_access(playing_.front());
          break;
        case Taken::repeat:
          into.steps.push_back(Step::mark(
              Step::Kind::repeat, static_cast<std::uint32_t>(playing_.size()), rounds_left_));
          for (const Line& line : playing_) add_access(line);
          break;
      }
      // Played from the steps, not by next().
      playing_.clear();
      play_left_ = rounds_left_ = 0;
      if (into.steps.size() >= at_least) {
        into.steps.push_back(Step::mark(Step::Kind::more));
        return;
      }
    }
    into.steps.push_back(Step::mark(Step::Kind::end));
  } catch (const std::runtime_error& bad) {
    into.bad = bad.what();
    into.steps.push_back(Step::mark(Step::Kind::bad));
  }
}

RecordingReader::Taken RecordingReader::take(std::string_view line, Record& record) {
  const Words words(line);
  std::uint64_t time_ns = 0;
  if (words.size() < 2 || !parse_number(words[0], time_ns)) bad_line(line);
  const std::string_view what = words[1];
  // The words after the time and what the line is.
  const std::size_t count_of_rest = words.size() - 2;
  const auto rest = [&words](std::size_t i) { return words[i + 2]; };
  auto last_ok = [&](std::size_t from) {
    // " last T": the time of the last of them, information only.
    std::uint64_t ignored;
    return count_of_rest == from || (count_of_rest == from + 2 && rest(from) == "last" &&
                                     parse_number(rest(from + 1), ignored));
  };
  if (what == "R" || what == "W") {
    std::uint64_t port, value, count = 1;
    if (count_of_rest < 2 || rest(0).size() != 4 || rest(1).size() != 2 ||
        !parse_number(rest(0), port, 16) || !parse_number(rest(1), value, 16))
      bad_line(line);
    std::size_t at = 2;
    if (count_of_rest > at && rest(at)[0] == 'x') {
      if (!parse_count(rest(at), count)) bad_line(line);
      ++at;
    }
    if (!last_ok(at)) bad_line(line);
    const Line access{
        {time_ns, what == "R" ? station::PortAccess::Kind::read : station::PortAccess::Kind::write,
         static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value)},
        count};
    since_repeat_.push_back(access);
    playing_.assign(1, access);
    play_index_ = 0;
    play_left_ = count;
    rounds_left_ = 1;
    play_time_ns_ = time_ns;
    round_shift_ns_ = repeat_shift_ns_ = 0;
    return Taken::access;
  }
  if (what == "repeat") {
    std::uint64_t group, rounds;
    if (count_of_rest < 2 || !parse_number(rest(0), group) || group == 0 ||
        group > since_repeat_.size() || !parse_count(rest(1), rounds) || !last_ok(2))
      bad_line(line);
    playing_.assign(since_repeat_.end() - static_cast<std::ptrdiff_t>(group), since_repeat_.end());
    since_repeat_.clear();
    play_index_ = 0;
    play_left_ = playing_[0].count;
    rounds_left_ = rounds;
    // Unsigned arithmetic: a repeat written before its group's first time still adds up.
    repeat_shift_ns_ = round_shift_ns_ = time_ns - playing_[0].access.time_ns;
    play_time_ns_ = playing_[0].access.time_ns + round_shift_ns_;
    return Taken::repeat;
  }
  since_repeat_.clear();
  record.time_ns = time_ns;
  record.line = line_number_;
  std::uint64_t call = 0, code = 0;
  if (count_of_rest == 0 || !parse_number(rest(0), call)) bad_line(line);
  record.call = call;
  if (what == "key" || what == "interrupt") {
    record.kind = what == "key" ? Record::Kind::key : Record::Kind::interrupt;
    if (count_of_rest != 2 || rest(1).size() != 2 || !parse_number(rest(1), code, 16))
      bad_line(line);
    record.code = static_cast<std::uint8_t>(code);
  } else if (what == "keys-closed" || what == "bound") {
    record.kind = what == "bound" ? Record::Kind::bound : Record::Kind::keys_closed;
    if (count_of_rest != 1) bad_line(line);
  } else if (what == "screen") {
    record.kind = Record::Kind::screen;
    if (count_of_rest != 2) bad_line(line);
    record.digest = std::string(rest(1));
  } else if (what == "end") {
    record.kind = Record::Kind::end;
    // A status a process can end with: 0-255, and above 128 the signal that ended it, named.
    std::uint64_t status = 0, signal = 0;
    std::size_t at = 1;
    if (count_of_rest < 3 || rest(at) != "status" || !parse_number(rest(at + 1), status) ||
        status > 255)
      bad_line(line);
    record.status = static_cast<int>(status);
    at += 2;
    if (at + 1 < count_of_rest && rest(at) == "signal") {
      if (!parse_number(rest(at + 1), signal) || signal == 0 || status != 128 + signal)
        bad_line(line);
      at += 2;
    } else if (status > 128) {
      bad_line(line);
    }
    if (at + 1 >= count_of_rest || rest(at) != "screen") bad_line(line);
    record.digest = std::string(rest(at + 1));
    at += 2;
    if (at < count_of_rest) {
      // The words before it are the ones checked above, so its first " message" is this one.
      const std::size_t from = line.find(" message") + 9;
      if (rest(at) != "message" || from > line.size() + 1) bad_line(line);
      record.message = from < line.size() ? std::string(line.substr(from)) : "";
    }
  } else {
    bad_line(line);
  }
  ended_ = record.kind == Record::Kind::end;
  return Taken::record;
}

}  // namespace replay
