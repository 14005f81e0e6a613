// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/key_reader.h"

#include <charconv>
#include <cstring>

namespace station {

// Drains the terminal's input into the decoder and closes an unfinished sequence once the escape
// delay has passed since its last byte. deadline() gives that same moment, so a caller can tell
// when to read again.
void KeyReader::read(const std::function<TerminalInput()>& next,
                     const std::function<std::chrono::nanoseconds()>& now,
                     std::deque<std::uint8_t>& keys) {
  for (;;) {
    TerminalInput input = next();
    switch (input.kind) {
      case TerminalInput::Kind::none:
        if (decoder_.pending() && now() - last_byte_ >= escape_delay_) decoder_.flush(keys);
        return;
      case TerminalInput::Kind::byte:
        decoder_.feed(input.byte, keys);
        last_byte_ = now();
        break;
      case TerminalInput::Kind::key:
        // Ends a held sequence first, so its codes come before this key's.
        decoder_.flush(keys);
        keys.insert(keys.end(), input.codes.begin(), input.codes.end());
        break;
    }
  }
}

std::optional<std::chrono::nanoseconds> KeyReader::deadline() const {
  if (!decoder_.pending()) return std::nullopt;
  return last_byte_ + escape_delay_;
}

std::chrono::milliseconds escape_delay_from(const char* escdelay) {
  if (escdelay == nullptr) return KeyReader::kEscapeDelay;
  const char* end = escdelay + std::strlen(escdelay);
  int milliseconds = 0;
  const auto [stop, error] = std::from_chars(escdelay, end, milliseconds);
  // The whole string must be a number in range: "25ms" stops early and gets the default, as do "",
  // "0" and "10001".
  if (error != std::errc() || stop != end || milliseconds < 1 || milliseconds > 10000)
    return KeyReader::kEscapeDelay;
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace station
