// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/key_decoder.h"

#include <array>

#include "station/keyboard.h"

namespace station {
namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kUnknownKey = 0;  // 0, 0: a key, but none the PC had
constexpr std::size_t kLongestSequence = 32;

// Code page 437, bytes 0x80-0xFF.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

bool is_final_byte(char c) {
  return c >= 0x40 && c <= 0x7E;
}

void two_codes(std::deque<std::uint8_t>& keys, std::uint8_t scan_code) {
  keys.push_back(0);
  keys.push_back(scan_code);
}

// The cursor keys both sequence families share (ESC [ A and ESC O A).
bool cursor_key(char final, std::deque<std::uint8_t>& keys) {
  static constexpr struct {
    char final;
    std::uint8_t scan_code;
  } cursor[] = {{'A', scan::kUp},   {'B', scan::kDown}, {'C', scan::kRight},
                {'D', scan::kLeft}, {'H', scan::kHome}, {'F', scan::kEnd}};
  for (const auto& key : cursor) {
    if (key.final == final) {
      two_codes(keys, key.scan_code);
      return true;
    }
  }
  return false;
}

// ESC O x: the keypad in application mode sends what its keys mean, and F1-F4.
void single_shift(char final, std::deque<std::uint8_t>& keys) {
  if (cursor_key(final, keys)) return;
  if (final >= 'p' && final <= 'y') {
    keys.push_back(static_cast<std::uint8_t>('0' + (final - 'p')));
    return;
  }
  if (final >= 'P' && final <= 'S') {
    two_codes(keys, static_cast<std::uint8_t>(scan::kF1 + (final - 'P')));
    return;
  }
  static constexpr struct {
    char final;
    std::uint8_t code;
  } keypad[] = {{'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','},
                {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='}};
  for (const auto& key : keypad) {
    if (key.final == final) {
      keys.push_back(key.code);
      return;
    }
  }
  two_codes(keys, kUnknownKey);
}

// ESC [ params final. Modifiers (";5") are left out: Ctrl-Up is still one key, Up.
void control_sequence(const std::string& body, std::deque<std::uint8_t>& keys) {
  const char final = body.back();
  if (body.size() == 2 && body[0] == '[') {  // the Linux console's F1-F5: ESC [ [ A
    if (final >= 'A' && final <= 'E')
      return two_codes(keys, static_cast<std::uint8_t>(scan::kF1 + (final - 'A')));
    return two_codes(keys, kUnknownKey);
  }
  if (final != '~') {
    if (!cursor_key(final, keys)) two_codes(keys, kUnknownKey);
    return;
  }
  int number = 0;
  for (char c : body) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > 1000) break;
  }
  static constexpr struct {
    int number;
    std::uint8_t scan_code;
  } tilde[] = {{1, scan::kHome},    {2, scan::kInsert},   {3, scan::kDelete},  {4, scan::kEnd},
               {5, scan::kPageUp},  {6, scan::kPageDown}, {7, scan::kHome},    {8, scan::kEnd},
               {11, scan::kF1},     {12, scan::kF1 + 1},  {13, scan::kF1 + 2}, {14, scan::kF1 + 3},
               {15, scan::kF1 + 4}, {17, scan::kF1 + 5},  {18, scan::kF1 + 6}, {19, scan::kF1 + 7},
               {20, scan::kF1 + 8}, {21, scan::kF1 + 9},  {23, scan::kF11},    {24, scan::kF12}};
  for (const auto& key : tilde)
    if (key.number == number) return two_codes(keys, key.scan_code);
  two_codes(keys, kUnknownKey);
}

std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::uint8_t code_page_437(char32_t character) {
  if (character < 0x80) return static_cast<std::uint8_t>(character);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
    if (kUpperHalf[i] == character) return static_cast<std::uint8_t>(0x80 + i);
  return '?';
}

void KeyDecoder::feed(std::uint8_t byte, std::deque<std::uint8_t>& keys) {
  if (held_.empty()) {
    if (byte == kEscape) {
      held_ += static_cast<char>(byte);
    } else if (byte == 0) {
      two_codes(keys, 3);  // Ctrl-@: the PC gave 0 and scan code 3, never a lone 0
    } else if (byte < 0x80) {
      keys.push_back(byte);
    } else if ((utf8_length_ = utf8_length(byte)) != 0) {
      held_ += static_cast<char>(byte);
    } else {
      keys.push_back('?');  // a byte that starts no character
    }
    return;
  }
  if (held_[0] != static_cast<char>(kEscape)) {
    if ((byte & 0xC0) != 0x80) {  // cut short: that character is one key, this byte starts anew
      keys.push_back('?');
      held_.clear();
      feed(byte, keys);
      return;
    }
    held_ += static_cast<char>(byte);
    if (held_.size() == utf8_length_) finish_character(keys);
    return;
  }
  // In an escape sequence.
  const char c = static_cast<char>(byte);
  if (byte == kEscape || byte < 0x20 || byte >= 0x7F) {
    // Not part of a sequence: what was held is a key of its own, this byte starts anew.
    flush(keys);
    feed(byte, keys);
    return;
  }
  // A runaway sequence is read to its end but not kept: it is one unknown key.
  if (held_.size() < kLongestSequence) held_ += c;
  if (held_.size() == 2) {
    if (c != '[' && c != 'O') finish_escape(keys);  // Alt and a key
    return;
  }
  if (held_[1] == 'O') {
    finish_escape(keys);
    return;
  }
  // ESC [ ...: parameters and intermediates up to a final byte; ESC [ [ takes one more.
  if (held_.size() == 3 && c == '[') return;
  if (is_final_byte(c) || (held_.size() == 4 && held_[2] == '[')) finish_escape(keys);
}

void KeyDecoder::finish_escape(std::deque<std::uint8_t>& keys) {
  std::string sequence;
  sequence.swap(held_);
  if (sequence.size() == 1) {
    keys.push_back(kEscape);
  } else if (sequence.size() >= 3 && sequence[1] == 'O') {
    single_shift(sequence[2], keys);
  } else if (sequence.size() >= 3 && sequence.size() < kLongestSequence && sequence[1] == '[' &&
             is_final_byte(sequence.back())) {
    control_sequence(sequence.substr(2), keys);
  } else {
    two_codes(keys, kUnknownKey);
  }
}

void KeyDecoder::finish_character(std::deque<std::uint8_t>& keys) {
  char32_t character = static_cast<std::uint8_t>(held_[0]) & (0x7F >> held_.size());
  for (std::size_t i = 1; i < held_.size(); ++i)
    character = (character << 6) | (static_cast<std::uint8_t>(held_[i]) & 0x3F);
  held_.clear();
  // Overlong forms and surrogates are no character.
  const bool valid =
      character >= 0x80 && character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF) &&
      !(character < 0x800 && utf8_length_ > 2) && !(character < 0x10000 && utf8_length_ > 3);
  keys.push_back(valid ? code_page_437(character) : '?');
}

void KeyDecoder::flush(std::deque<std::uint8_t>& keys) {
  if (held_.empty()) return;
  if (held_[0] == static_cast<char>(kEscape)) {
    finish_escape(keys);
  } else {
    held_.clear();
    keys.push_back('?');
  }
}

}  // namespace station
