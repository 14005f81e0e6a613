// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/nesting_check.h"

#include <limits>
#include <vector>

#include "sim/bare_value_reading.h"

namespace sim {
namespace {

// Where strict UTF-8 decoding of `text` fails (the byte no sequence can continue with, or a lead
// byte no sequence starts with), or its size when it does not fail before the end.
std::size_t first_not_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // The second byte's range depends on the lead (no overlong forms, surrogates or code points
    // past U+10FFFF); the others are 0x80 to 0xBF.
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead == 0xE0)
      length = 3, low = 0xA0;
    else if (lead == 0xED)
      length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF)
      length = 3;
    else if (lead == 0xF0)
      length = 4, low = 0x90;
    else if (lead == 0xF4)
      length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3)
      length = 4;
    else
      return at;
    for (std::size_t i = 1; i < length; ++i) {
      if (at + i >= text.size()) return text.size();  // cut short by the end: named there
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return at + i;
    }
    at += length;
  }
  return text.size();
}

class NestingScanner {
 public:
  NestingScanner(std::string_view text, int limit) : text_(text), limit_(limit) {}

  std::optional<TooDeep> scan() {
    while (at_ < text_.size() && !found_ && !trap_) step();
    if (mode_ == Mode::header) trapped("a table name left open");
    return found_;
  }
  std::optional<ParserTrap> trap() const {
    if (trap_) return trap_;
    // The parser decodes the text a block at a time and stops, naming it, at a byte that is not
    // UTF-8 before it reads anything of that block: what lies beyond is never reached.
    if (late_trap_ && late_at_ > first_not_utf8(text_)) return std::nullopt;
    return late_trap_;
  }

 private:
  enum class Mode { key, header, line_end, value };
  struct Open {
    char bracket;  // '[' or '{'
    int depth;     // the depth of the array or inline table itself
  };

  void trapped(const char* what) {
    if (!trap_) trap_ = ParserTrap{line_, what};
  }
  // What the parser would meet in its reading of a bare value or of a table name's start: named
  // only when nothing above is found anywhere in the text (whose messages stay as they were), and
  // the scan goes on as if it were not there.
  void trapped_late(const char* what) {
    if (!late_trap_) late_trap_ = ParserTrap{line_, what}, late_at_ = at_;
  }

  static bool bare_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  }
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

  void reach(int depth) {
    if (depth > limit_ && !found_) found_ = TooDeep{line_, depth};
  }

  bool next_is(std::string_view what) const { return text_.substr(at_, what.size()) == what; }

  void skip_comment() {
    while (at_ < text_.size() && text_[at_] != '\n') ++at_;
  }

  // At an opening quote: moves past the string (its lines counted).
  void skip_string() {
    const char quote = text_[at_];
    const bool basic = quote == '"';
    const bool multi_line = next_is(basic ? "\"\"\"" : "'''");
    at_ += multi_line ? 3 : 1;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      // A quote inside a bare value opens no string for the parser, which reads on to the
      // value's end.
      if (at_ < bare_.end && static_cast<unsigned char>(c) >= 0x80)
        trapped_late("a character outside ASCII outside a string or comment");
      if (at_ == bare_.fault_at) trapped_late(bare_.fault);
      if (c == '\n') {
        if (!multi_line) return;  // an unclosed string; the parser names it
        ++line_;
      }
      if (basic && c == '\\') {
        if (escapes_outside_ascii(multi_line)) return;
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++line_;  // a line-ending backslash
        at_ += 2;
        continue;
      }
      if (c == quote && (!multi_line || next_is(basic ? "\"\"\"" : "'''"))) {
        at_ += multi_line ? 3 : 1;
        return;
      }
      ++at_;
    }
  }

  // At a backslash in a basic string. The parser asks whether what follows the backslash (after
  // the white space and, in a multi-line string, the line ends a line-ending backslash trims) is
  // white space, and its test is undefined for most characters outside ASCII; no valid escape
  // leads to one.
  bool escapes_outside_ascii(bool multi_line) {
    std::uint32_t line = line_;
    std::size_t at = at_ + 1;
    while (at < text_.size() && (blank(text_[at]) || (multi_line && text_[at] == '\n'))) {
      if (text_[at] == '\n') ++line;
      ++at;
    }
    if (at >= text_.size() || static_cast<unsigned char>(text_[at]) < 0x80) return false;
    if (!trap_) trap_ = ParserTrap{line, "a character outside ASCII after a backslash in a string"};
    return true;
  }

  int context_depth() const { return open_.empty() ? header_depth_ : open_.back().depth; }

  void start_key() {
    mode_ = Mode::key;
    segments_ = 1;
    expect_part_ = true;
  }

  void step() {
    const char c = text_[at_];
    if (mode_ == Mode::value && value_start_ && at_ >= bare_.end &&
        ((c >= '0' && c <= '9') || c == '+' || c == '-'))
      bare_ = read_bare_value(text_, at_);
    if (at_ == bare_.fault_at) trapped_late(bare_.fault);
    if (c == '"' || c == '\'') return at_quote();
    if (c == '#') {
      skip_comment();
      return;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      trapped("a character outside ASCII outside a string or comment");
      return;
    }
    ++at_;
    if (c == '\n') {
      if (mode_ == Mode::header) trapped("a table name left open");
      ++line_;
      if (open_.empty()) start_key();
      return;
    }
    switch (mode_) {
      case Mode::key:
        return in_key(c);
      case Mode::header:
        return in_table_name(c);
      case Mode::line_end:
        return;
      case Mode::value:
        return in_value(c);
    }
  }

  // A quote opens a string only where a key part or a value can start; anywhere else the parser
  // does not take it as a string and goes on through what follows as bare text.
  void at_quote() {
    const bool opens = mode_ == Mode::value      ? value_start_
                       : mode_ == Mode::line_end ? false
                                                 : expect_part_;
    if (!opens) {
      trapped("a quote where no string can start");
      return;
    }
    expect_part_ = false;
    value_start_ = false;
    skip_string();
  }

  // A character of a key, up to its '=' (or a table's "[" where a line starts).
  void in_key(char c) {
    if (!bare_key_character(c) && !blank(c) && c != '.' && c != '=' && c != '[' && c != '}' &&
        c != ',') {
      trapped("a character that cannot start or continue a key");
    } else if (bare_key_character(c)) {
      expect_part_ = false;
    } else if ((c == '.' || c == '=') && expect_part_) {
      trapped("a key with an empty part");
    } else if (c == '[' && open_.empty()) {
      mode_ = Mode::header;
      segments_ = 1;
      expect_part_ = true;
      array_header_ = at_ < text_.size() && text_[at_] == '[';
      if (array_header_) {
        ++at_;
        ++segments_;  // an array of tables is one level more
      }
    } else if (c == '.') {
      expect_part_ = true;
      reach(context_depth() + ++segments_);
    } else if (c == '=') {
      mode_ = Mode::value;
      value_start_ = true;
      value_depth_ = context_depth() + segments_;
      reach(value_depth_);
    } else if (c == '}' && !open_.empty()) {
      close();
    }
  }

  // A character of a table's name, up to its ']'.
  void in_table_name(char c) {
    // The parser takes what follows "[" or "[[" and its blanks for the first part's start:
    // a return or another "[" there is an assertion, not a message.
    if (expect_part_ && segments_ == (array_header_ ? 2 : 1) &&
        (c == '\r' || (c == '[' && array_header_)))
      trapped_late("a character that cannot be in a table name");
    if (!bare_key_character(c) && !blank(c) && c != '.' && c != ']' && c != '[') {
      trapped("a character that cannot be in a table name");
    } else if (bare_key_character(c)) {
      expect_part_ = false;
    } else if ((c == '.' || c == ']') && expect_part_) {
      trapped("a table name with an empty part");
    } else if (c == '.') {
      expect_part_ = true;
      reach(++segments_);
    } else if (c == ']') {
      header_depth_ = segments_;
      mode_ = Mode::line_end;
    }
  }

  // A character of a value: the brackets and commas that nest and end them.
  void in_value(char c) {
    if (!blank(c)) value_start_ = false;
    if (c == '[' || c == '{') {
      open_.push_back({c, value_depth_});
      reach(value_depth_ + 1);
      if (c == '{') {
        start_key();
      } else {
        value_depth_ = value_depth_ + 1;
        value_start_ = true;
      }
    } else if ((c == ']' || c == '}') && !open_.empty()) {
      if ((c == ']') != (open_.back().bracket == '['))
        trapped("a bracket that closes what it did not open");
      close();
    } else if (c == ',' && !open_.empty()) {
      if (open_.back().bracket == '{') {
        start_key();
      } else {
        value_depth_ = open_.back().depth + 1;
        value_start_ = true;
      }
    }
  }

  void close() {
    value_depth_ = open_.back().depth;
    open_.pop_back();
    mode_ = Mode::value;
  }

  std::string_view text_;
  int limit_;
  std::size_t at_ = 0;
  std::uint32_t line_ = 1;
  Mode mode_ = Mode::key;
  int segments_ = 1;
  bool expect_part_ = true;    // a key or table name needs a part next
  bool value_start_ = false;   // a value (and so a string) may start here
  bool array_header_ = false;  // the table name opened with "[["
  int header_depth_ = 0;
  int value_depth_ = 0;
  BareValueReading bare_{0};  // the bare value the parser reads, while at_ is before its end
  std::vector<Open> open_;
  std::optional<TooDeep> found_;
  std::optional<ParserTrap> trap_;
  std::optional<ParserTrap> late_trap_;
  std::size_t late_at_ = 0;
};

}  // namespace

std::optional<TooDeep> find_too_deep(std::string_view text, int limit) {
  return NestingScanner(text, limit).scan();
}

std::optional<ParserTrap> find_parser_trap(std::string_view text) {
  NestingScanner scanner(text, std::numeric_limits<int>::max());
  scanner.scan();
  return scanner.trap();
}

}  // namespace sim
