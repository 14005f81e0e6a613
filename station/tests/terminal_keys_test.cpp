// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's key decoding; the one test file that sees curses.h.
#include <gtest/gtest.h>

#include <curses.h>

#include "station/terminal.h"

namespace {

using Codes = std::vector<std::uint8_t>;

// Feeds curses key numbers one by one to Terminal::pc_codes and compares the bytes that come back.
// Ordinary characters give one byte, a mouse or resize event gives none, and KEY_HELP gives 0
// twice. F(13) to F(22) end at 93, yet F(23) is 135, since F(25) starts the next row at 94.
TEST(TerminalKeys, FunctionAndCursorKeysBecomeZeroThenThePcScanCode) {
  const struct {
    int key;
    Codes codes;
  } cases[] = {
      {'a', {'a'}},          {27, {27}},
      {KEY_F(1), {0, 59}},   {KEY_F(10), {0, 68}},
      {KEY_F(11), {0, 133}}, {KEY_F(12), {0, 134}},
      {KEY_HOME, {0, 71}},   {KEY_UP, {0, 72}},
      {KEY_PPAGE, {0, 73}},  {KEY_LEFT, {0, 75}},
      {KEY_RIGHT, {0, 77}},  {KEY_END, {0, 79}},
      {KEY_DOWN, {0, 80}},   {KEY_NPAGE, {0, 81}},
      {KEY_IC, {0, 82}},     {KEY_DC, {0, 83}},
      {KEY_ENTER, {13}},     {KEY_MOUSE, {}},
      {KEY_RESIZE, {}},      {KEY_BTAB, {0, 15}},
      {KEY_F(13), {0, 84}},  {KEY_F(22), {0, 93}},
      {KEY_F(25), {0, 94}},  {KEY_F(34), {0, 103}},
      {KEY_F(23), {0, 135}}, {KEY_HELP, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(station::Terminal::pc_codes(c.key), c.codes) << c.key;
}

}  // namespace
