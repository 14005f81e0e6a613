// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/report_text.h"

#include <cstdint>
#include <cstdio>

namespace results_command {
namespace {

// The code point of the valid UTF-8 character at `at` (valid JSON is valid UTF-8) and its length.
char32_t character_at(const std::string& text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A character cut off by the end of the text counts as one byte, so the loop below cannot read
  // past it.
  if (at + length > text.size()) length = 1;
  // The mask keeps the lead byte's payload bits. For E2 80 A8 the length is 3 and the mask 0x0F:
  // 2, then 0x80, then 0x2028.
  char32_t character = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    character = (character << 6) | (static_cast<std::uint8_t>(text[at + i]) & 0x3F);
  return character;
}

// Controls below 0x20 are not tested, as JSON allows none of them raw inside a string.
bool moves_the_terminal(char32_t c) {
  return (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string report_for_terminal(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size();) {
    const char byte = json[i];
    if (!in_string) {
      if (byte == '"') in_string = true;
      if (byte != '\r') out += byte;
      ++i;
      continue;
    }
    // A backslash and the byte after it are copied as a pair, so an escaped quote does not end the
    // string.
    if (byte == '\\' && i + 1 < json.size()) {
      out.append(json, i, 2);
      i += 2;
      continue;
    }
    if (byte == '"') in_string = false;
    std::size_t length = 1;
    const char32_t character = character_at(json, i, length);
    if (moves_the_terminal(character)) {
      // Six characters and the terminator fit, as every character escaped here is below 0x10000.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(character));
      out += escape;
    } else {
      out.append(json, i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace results_command
