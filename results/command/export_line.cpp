// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/export_line.h"

#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>

namespace results_command {
namespace {

using Json = nlohmann::ordered_json;

// Reads a report as JSON without building it, writing it on one line as it goes (its bytes
// without the blanks between the tokens; a recording stores it indented): whether it is a JSON
// object, as the JSON reader would take it, whose own keys hold no run_id.
class OneLineCopy {
 public:
  // Writes from `out` on, which has room for the whole text.
  OneLineCopy(const std::string& text, char* out)
      : at_(text.data()), end_(text.data() + text.size()), out_(out) {}
  // Where the copy ends.
  char* end_of_copy() const { return out_; }

  bool object_without_run_id() {
    blanks();
    if (at_ == end_ || *at_ != '{' || !value(0)) return false;
    blanks();
    return at_ == end_;
  }

 private:
  static constexpr int kDeepest = 512;

  void blanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool take(char c) {
    blanks();
    if (at_ == end_ || *at_ != c) return false;
    *out_++ = c;
    ++at_;
    return true;
  }
  bool value(int depth) {
    blanks();
    if (at_ == end_ || depth > kDeepest) return false;
    switch (*at_) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }
  bool object(int depth) {
    *out_++ = '{';
    ++at_;
    if (take('}')) return true;
    for (;;) {
      blanks();
      bool run_id = false;
      if (at_ == end_ || *at_ != '"' || !string(depth == 1 ? &run_id : nullptr) || run_id ||
          !take(':') || !value(depth))
        return false;
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }
  bool array(int depth) {
    *out_++ = '[';
    ++at_;
    if (take(']')) return true;
    for (;;) {
      if (!value(depth)) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }
  bool word(const char* literal) {
    const std::size_t length = std::strlen(literal);
    if (static_cast<std::size_t>(end_ - at_) < length || std::memcmp(at_, literal, length) != 0)
      return false;
    copy(at_, at_ + length);
    at_ += length;
    return true;
  }
  bool digits() {
    const char* from = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    return at_ != from;
  }
  bool number() {
    const char* from = at_;
    if (at_ != end_ && *at_ == '-') ++at_;
    if (at_ != end_ && *at_ == '0') {
      ++at_;
    } else if (!digits()) {
      return false;
    }
    if (at_ != end_ && *at_ == '.' && (++at_, !digits())) return false;
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!digits()) return false;
    }
    copy(from, at_);
    return true;
  }
  void copy(const char* from, const char* to) {
    std::memcpy(out_, from, static_cast<std::size_t>(to - from));
    out_ += to - from;
  }
  // A string, copied as it stands; `run_id` (for a key of the report's own) is set when it is
  // "run_id".
  bool string(bool* run_id) {
    const char* from = at_++;
    for (;;) {
      if (at_ == end_) return false;
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') break;
      if (byte < 0x20) return false;
      if (byte == '\\') {
        if (++at_ == end_) return false;
        if (*at_ == 'u') {
          if (end_ - at_ < 5) return false;
          for (int i = 1; i <= 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(at_[i]))) return false;
          // A surrogate's pair and other subtleties: left to the JSON reader.
          const char second = at_[2];
          if ((at_[1] == 'd' || at_[1] == 'D') &&
              ((second >= '8' && second <= '9') || (second >= 'a' && second <= 'f') ||
               (second >= 'A' && second <= 'F')))
            return false;
          at_ += 5;
        } else if (std::strchr("\"\\/bfnrt", *at_) && *at_ != '\0') {
          ++at_;
        } else {
          return false;
        }
      } else if (byte >= 0x80) {
        if (!utf8_character()) return false;
      } else {
        ++at_;
      }
    }
    ++at_;
    if (run_id) *run_id = at_ - from == 8 && std::memcmp(from, "\"run_id\"", 8) == 0;
    copy(from, at_);
    return true;
  }
  // One well-formed UTF-8 character of two to four bytes (no overlong form, no surrogate).
  bool utf8_character() {
    const auto lead = static_cast<unsigned char>(*at_);
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - at_ < length) return false;
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(at_[i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at_ += length;
    return true;
  }

  const char* at_;
  const char* end_;
  char* out_;
};

std::string dumped(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::optional<std::string> export_line(const std::string& run_id, const std::string& report) {
  std::string line = "{\"run_id\":" + dumped(Json(run_id));
  line.pop_back();
  const std::size_t id_end = line.size();
  // The report's own brace is overwritten: the id opens the line's object, a comma follows it
  // unless the report is empty.
  line.resize(id_end + report.size() + 1);
  OneLineCopy copy(report, line.data() + id_end);
  if (copy.object_without_run_id()) {
    line.resize(static_cast<std::size_t>(copy.end_of_copy() - line.data()));
    line[id_end] = ',';
    if (line.size() == id_end + 2) line.erase(id_end, 1);
    line += '\n';
    return line;
  }
  const Json parsed = Json::parse(report, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  Json object = {{"run_id", run_id}};
  for (const auto& [key, item] : parsed.items()) object[key] = item;
  return dumped(object);
}

}  // namespace results_command
