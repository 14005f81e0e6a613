// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "relay/bits.h"
#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

// Checks the digits that the two print functions draw and where they leave the cursor. Each digit
// case prints on a fresh simulated station and row 1 of its screen is read back, so no earlier
// output can mix in.
std::string printed(const std::function<void()>& print) {
  station_test::StationFixture f;
  print();
  return f.pc.screen().row_trimmed(1);
}

// 0x5555 and 0x7F read differently backwards, so they catch a reversed bit order; 0x00 catches
// dropped leading zeros.
TEST(BitPatterns, MostSignificantBitFirstWithNothingBetween) {
  const struct {
    const char* name;
    std::function<void()> print;
    const char* shown;
  } cases[] = {
      {"16 bits 0x8001", [] { relay::print16bits(0x8001); }, "1000000000000001"},
      {"16 bits 0x5555", [] { relay::print16bits(0x5555); }, "0101010101010101"},
      {"8 bits 0x81", [] { relay::printbits(static_cast<std::int8_t>(0x81)); }, "10000001"},
      {"8 bits 0x00", [] { relay::printbits(0); }, "00000000"},
      {"8 bits 0x7F", [] { relay::printbits(0x7F); }, "01111111"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.print), c.shown) << c.name;
}

TEST(BitPatterns, LeaveTheCursorRightAfterTheDigits) {
  station_test::StationFixture f;
  station::gotoxy(6, 10);
  relay::printbits(0x55);
  // Column 6 plus eight digits is 14.
  EXPECT_EQ(f.pc.screen().cursor_column(), 14);
  EXPECT_EQ(f.pc.screen().cursor_row(), 10);
}

}  // namespace
