// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the bytes a terminal sends for one key press into that key's PC codes: an escape sequence
// (keypad, cursor and function keys) or a UTF-8 character is one key, never its separate bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace station {

class KeyDecoder {
 public:
  // One byte from the terminal; the codes of every key it completes go to `keys`.
  void feed(std::uint8_t byte, std::deque<std::uint8_t>& keys);
  // No more bytes for now: a sequence still open is a key of its own (ESC alone is Esc; an escape
  // sequence or character cut short is one unknown key).
  void flush(std::deque<std::uint8_t>& keys);
  bool pending() const { return !held_.empty(); }

 private:
  void finish_escape(std::deque<std::uint8_t>& keys);
  void finish_character(std::deque<std::uint8_t>& keys);

  std::string held_;             // the bytes of the key being read
  std::size_t utf8_length_ = 0;  // bytes the held character has in all
};

// The code page 437 byte for a Unicode character, or '?' where the PC had none.
std::uint8_t code_page_437(char32_t character);

}  // namespace station
