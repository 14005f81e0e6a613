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
  // A replay adds every text the program writes (a poll loop's too): eight bytes a step, kept in
  // a register, where the text (which may alias anything) would have the hash stored after each.
  void add(std::string_view text) {
    std::uint64_t hash = hash_;
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = at + text.size();
    for (; end - at >= 8; at += 8) {
      hash = (hash ^ at[0]) * kPrime;
      hash = (hash ^ at[1]) * kPrime;
      hash = (hash ^ at[2]) * kPrime;
      hash = (hash ^ at[3]) * kPrime;
      hash = (hash ^ at[4]) * kPrime;
      hash = (hash ^ at[5]) * kPrime;
      hash = (hash ^ at[6]) * kPrime;
      hash = (hash ^ at[7]) * kPrime;
    }
    for (; at != end; ++at) hash = (hash ^ *at) * kPrime;
    hash_ = hash;
  }
  std::uint64_t hash() const { return hash_; }

 private:
  static constexpr std::uint64_t kPrime = 0x100000001b3u;
  std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// Sixteen lower-case hexadecimal digits: FNV-1a over every cell row by row, the cursor's column
// and row, then the text's hash (eight bytes, least significant first).
std::string screen_digest(const station::Screen& screen, const TextDigest& text);

}  // namespace replay
