// SPDX-License-Identifier: GPL-2.0-or-later
// Key scripts that take a relay program through every test it has, on a healthy bench and a
// faulty one alike: one key for each wait, the interrupt test's ending key after whole passes.
#pragma once

#include <cstdint>

#include "station/keyboard.h"

namespace testing_support {

// relaytest16: six keys up to the interrupt steps; the seventh after `passes` whole passes of
// them, the eighth after one TTL sample.
inline station::ScriptKeySource relaytest16_keys(int passes = 1) {
  constexpr std::uint64_t kMs = 1'000'000;
  station::ScriptKeySource keys;
  keys.press('1').press('2').press('3').press('4').press('5').press('6');
  keys.press_after(static_cast<std::uint64_t>(passes) * 16 * 300 * kMs + 10 * kMs, '7');
  keys.press_after(300 * kMs, '8');
  return keys;
}

// relaytest8: the live display's key once it has reached the second TTL value, six more up to
// the interrupt steps, the eighth after one whole pass of them.
inline station::ScriptKeySource relaytest8_keys() {
  constexpr std::uint64_t kMs = 1'000'000;
  station::ScriptKeySource keys;
  keys.press_at(800 * kMs, '1');
  keys.press('2').press('3').press('4').press('5').press('6').press('7');
  keys.press_after(8 * 300 * kMs + 10 * kMs, '8');
  return keys;
}

}  // namespace testing_support
