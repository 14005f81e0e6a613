// SPDX-License-Identifier: GPL-2.0-or-later
// Key scripts for whole runs of the relay programs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "station/keyboard.h"

namespace relaytest8_tests {

inline constexpr std::uint64_t kMs = 1'000'000;

// The keys of relaytest8 up to the interrupt test's instructions: the live display's key, the
// loopback test's two, the filter test's three, and the one that starts the interrupt steps.
inline constexpr std::size_t kKeysBeforeSteps = 7;

inline station::ScriptKeySource plain_keys(std::size_t count) {
  station::ScriptKeySource keys;
  for (std::size_t i = 0; i < count; ++i) keys.press('k');
  return keys;
}

}  // namespace relaytest8_tests
