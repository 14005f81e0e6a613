// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "station/keyboard.h"
#include "station/shell_keys.h"

namespace {

using station::shell_bytes;
namespace scan = station::scan;

TEST(ShellKeys, PlainKeysGoBackAndTwoCodeKeysGiveNothing) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> unread;
    std::string bytes;
  } cases[] = {
      {"nothing", {}, ""},
      {"plain keys", {'l', 's', '\r'}, "ls\r"},
      {"F1", {0, scan::kF1}, ""},
      {"F1 then a plain key", {0, scan::kF1, 'q'}, "q"},
      {"a cursor key between plain keys", {'a', 0, scan::kUp, 'b'}, "ab"},
      {"two-code keys one after another", {0, scan::kLeft, 0, scan::kF12, 'x'}, "x"},
      // A key with no scan code of its own arrives as 0 twice; the second 0 starts nothing.
      {"(0,0) then a plain key", {0, 0, 'y'}, "y"},
      {"(0,0) twice then a plain key", {0, 0, 0, 0, 'z'}, "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_bytes(c.unread), c.bytes) << c.name;
}

}  // namespace
