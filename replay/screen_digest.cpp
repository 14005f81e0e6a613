// SPDX-License-Identifier: GPL-2.0-or-later
#include "replay/screen_digest.h"

#include <cstdio>

namespace replay {

// Folds the screen, the cursor and the text's hash into one value that the replay compares as text
// with the recorded digest, so a change of order or width here makes existing recordings diverge.
std::string screen_digest(const station::Screen& screen, const TextDigest& text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3u;
  };
  for (int row = 1; row <= station::Screen::kRows; ++row)
    for (int column = 1; column <= station::Screen::kColumns; ++column)
      add(static_cast<unsigned char>(screen.cell(column, row)));
  add(static_cast<unsigned char>(screen.cursor_column()));
  add(static_cast<unsigned char>(screen.cursor_row()));
  // Shifting gives the same bytes on any machine: a hash ending in 0102 adds 02, then 01.
  for (int i = 0; i < 8; ++i) add(static_cast<unsigned char>(text.hash() >> (8 * i)));
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

}  // namespace replay
