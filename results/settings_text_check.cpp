// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/settings_text_check.h"

namespace results {
namespace {

// Checks the shape of settings text in one forward pass, without decoding values or comparing
// keys. The scanner takes a line at a time: an optional key and quoted string, an optional
// comment, then the line's end. The parts share one position, each leaving it where the next
// begins, and return nullptr or the words of a fault. The first fault ends the scan and is
// reported with its line number.
bool blank(char c) {
  return c == ' ' || c == '\t';
}

bool key_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool control(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; the cast
  // lets UTF-8 text through.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

bool hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<SettingsShapeFault> scan() {
    // Each line that passes has consumed its newline or reached the end of the text, so the loop
    // always advances. Empty text has no fault.
    while (at_ < text_.size()) {
      if (const char* fault = line()) return SettingsShapeFault{line_, fault};
      ++line_;
    }
    return std::nullopt;
  }

 private:
  bool more() const { return at_ < text_.size(); }
  // Call only after more() has returned true; there is no bounds check here.
  char peek() const { return text_[at_]; }
  void skip_blanks() {
    while (more() && blank(peek())) ++at_;
  }

  // One line, its end included; the fault's words, or nullptr.
  const char* line() {
    skip_blanks();
    // A line without a key skips to the comment and end checks, so blank lines pass and a line
    // starting with '[' fails in line_end().
    if (more() && key_character(peek())) {
      while (more() && key_character(peek())) ++at_;
      skip_blanks();
      if (!more() || peek() != '=')
        return "a key not followed by '=' (settings are KEY = \"TEXT\")";
      ++at_;
      skip_blanks();
      if (!more() || (peek() != '"' && peek() != '\''))
        return "a value that is not a string in quotes";
      if (const char* fault = peek() == '"' ? basic_string() : literal_string()) return fault;
      skip_blanks();
    }
    if (more() && peek() == '#') {
      for (++at_; more() && peek() != '\n' && peek() != '\r'; ++at_)
        if (control(peek())) return "a control character in a comment";
    }
    return line_end();
  }

  const char* line_end() {
    if (!more()) return nullptr;
    // A carriage return counts only as part of CR LF; alone, even as the last byte, it falls
    // through to the fault.
    if (peek() == '\r') ++at_;
    if (more() && peek() == '\n') {
      ++at_;
      return nullptr;
    }
    return "something other than KEY = \"TEXT\" or a comment (settings have no tables, arrays"
           " or other values)";
  }

  const char* basic_string() {
    for (++at_; more(); ++at_) {
      const char c = peek();
      if (c == '"') {
        ++at_;
        // An empty "" passes; only a further quote right after the closing one is refused.
        if (more() && peek() == '"') return "a string of three quotes (give the text on one line)";
        return nullptr;
      }
      if (c == '\n' || c == '\r') break;
      if (control(c)) return "a control character in a string";
      if (c != '\\') continue;
      // Steps onto the escaped character, which the loop then passes over, so \" does not close
      // the string.
      ++at_;
      if (!more()) break;
      switch (peek()) {
        case 'b':
        case 't':
        case 'n':
        case 'f':
        case 'r':
        case '"':
        case '\\':
          break;
        case 'u':
        case 'U': {
          const std::size_t digits = peek() == 'u' ? 4 : 8;
          for (std::size_t i = 1; i <= digits; ++i)
            if (at_ + i >= text_.size() || !hex(text_[at_ + i]))
              return "a \\u or \\U escape without its hexadecimal digits";
          at_ += digits;
          break;
        }
        default:
          return "a backslash that starts no escape TOML has";
      }
    }
    return "a string left open at the end of its line";
  }

  // Backslashes are ordinary here, so 'C:\' ends at its second quote.
  const char* literal_string() {
    for (++at_; more(); ++at_) {
      const char c = peek();
      if (c == '\'') {
        ++at_;
        if (more() && peek() == '\'') return "a string of three quotes (give the text on one line)";
        return nullptr;
      }
      if (c == '\n' || c == '\r') break;
      if (control(c)) return "a control character in a string";
    }
    return "a string left open at the end of its line";
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::uint32_t line_ = 1;
};

}  // namespace

std::optional<SettingsShapeFault> check_settings_shape(std::string_view text) {
  return Scanner(text).scan();
}

}  // namespace results
