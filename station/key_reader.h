// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's keys as its reader takes them: whatever has come each time the program asks, fed
// to the decoder. A sequence still open when nothing more has come is a key of its own only once
// nothing has followed its last byte for the escape delay, so one split across reads (a slow
// link, a serial console) is still one key.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "station/key_decoder.h"

namespace station {

// One answer of the terminal when asked for input.
struct TerminalInput {
  enum class Kind { none, byte, key };
  Kind kind = Kind::none;
  std::uint8_t byte = 0;            // Kind::byte: one byte as the terminal sent it
  std::vector<std::uint8_t> codes;  // Kind::key: the PC codes of a key decoded already
};

class KeyReader {
 public:
  // What a lone Esc waits for; ESCDELAY (milliseconds) in the environment sets another.
  static constexpr std::chrono::milliseconds kEscapeDelay{25};

  explicit KeyReader(std::chrono::nanoseconds escape_delay = kEscapeDelay)
      : escape_delay_(escape_delay) {}

  // Takes input from `next` until it has none, the codes of every key completed going to
  // `keys`; `now` is a monotonic clock.
  void read(const std::function<TerminalInput()>& next,
            const std::function<std::chrono::nanoseconds()>& now, std::deque<std::uint8_t>& keys);
  // When the sequence held becomes a key of its own unless more comes; nullopt when none is held.
  std::optional<std::chrono::nanoseconds> deadline() const;

 private:
  KeyDecoder decoder_;
  std::chrono::nanoseconds escape_delay_;
  std::chrono::nanoseconds last_byte_{};
};

// The escape delay ESCDELAY asks for (whole milliseconds, 1 to 10000), else the usual one.
std::chrono::milliseconds escape_delay_from(const char* escdelay);

}  // namespace station
