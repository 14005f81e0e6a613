// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/escaped_text.h"

#include <cstdint>
#include <cstdio>

namespace station {
namespace {

void append_escape(std::string& out, const char* format, unsigned value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

// Length of the valid UTF-8 character at the start of `text` and the character, or 0.
std::size_t utf8_character(std::string_view text, char32_t& character) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past U+10FFFF,
  // so they get 0, as continuation bytes do.
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || text.size() < length) return 0;
  // Keeps the lead's payload bits: for E2 80 A8 the mask is 0x0F, giving 2, then 0x80, then
  // 0x2028.
  character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    character = (character << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && character < 0x800) || (length == 4 && character < 0x10000);
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  if (overlong || surrogate || character > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      append_escape(out, "\\x%02X", byte);
      ++i;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = utf8_character(text.substr(i), character);
    // C1 controls, line and paragraph separators and the bidirectional controls could still move
    // the cursor or reorder the line.
    const bool control = character < 0xA0 || character == 0x2028 || character == 0x2029 ||
                         (character >= 0x202A && character <= 0x202E) ||
                         (character >= 0x2066 && character <= 0x2069);
    // Tested before `control`, since a failed decode leaves `character` at 0 or half built. Only
    // one byte is used up, so a valid character after a broken lead survives.
    if (length == 0) {
      append_escape(out, "\\x%02X", byte);
      ++i;
    } else if (control) {
      append_escape(out, "\\u%04X", static_cast<unsigned>(character));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace station
