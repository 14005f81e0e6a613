// SPDX-License-Identifier: GPL-2.0-or-later
// A digest of what the operator has seen: the 80x25 screen and its cursor, and the printf text of
// the run so far (which a redirected standard output takes off the screen). Equal digests, the
// same screen after the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "station/screen.h"

namespace replay {

// The run's printf text so far, as one FNV-1a hash.
class TextDigest {
 public:
  void add(std::string_view text) {
    for (unsigned char c : text) {
      hash_ ^= c;
      hash_ *= 0x100000001b3u;
    }
  }
  std::uint64_t hash() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Sixteen lower-case hexadecimal digits: FNV-1a over every cell row by row, the cursor's column
// and row, then the text's hash (eight bytes, least significant first).
std::string screen_digest(const station::Screen& screen, const TextDigest& text);

}  // namespace replay
