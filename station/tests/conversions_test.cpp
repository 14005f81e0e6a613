// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

// Builds a new station for each call, so nothing printed by an earlier case is on the screen. Only
// row 1 is read back: a case that printed a line break would have its later rows ignored.
std::string printed(const std::function<void()>& print) {
  station_test::StationFixture f;
  print();
  return f.pc.screen().row_trimmed(1);
}

TEST(Conversions, FormatAsThePcConsoleDid) {
  const struct {
    const char* name;
    // Held as a callable so that it runs inside printed(), once the fixture exists, not while the
    // table is being built.
    std::function<void()> print;
    // The brackets make the fill visible: -32768 takes six characters, so a width of 8 puts two
    // spaces before it.
    const char* shown;
  } cases[] = {
      {"%d negative", [] { station::printf("%d", std::int16_t{-6552}); }, "-6552"},
      {"%d no fill", [] { station::printf("[%d]", std::int16_t{7}); }, "[7]"},
      {"%3d right aligned", [] { station::printf("[%3d]", std::int16_t{5}); }, "[  5]"},
      {"%3d longer written whole", [] { station::printf("[%3d]", std::int16_t{1500}); }, "[1500]"},
      {"%8d", [] { station::printf("[%8d]", std::int16_t{300}); }, "[     300]"},
      {"%8d most negative", [] { station::printf("[%8d]", std::int16_t{-32768}); }, "[  -32768]"},
      {"%02x zero filled lower", [] { station::printf("%02x", 0x0Fu); }, "0f"},
      {"%02x full byte", [] { station::printf("%02x", 0xFEu); }, "fe"},
      {"%02X upper", [] { station::printf("%02X", 0xABu); }, "AB"},
      {"%02X zero", [] { station::printf("%02X", 0u); }, "00"},
      {"%02lX", [] { station::printf("%02lX", 0x0AUL); }, "0A"},
      {"%02lX ff", [] { station::printf("%02lX", 0xFFUL); }, "FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.print), c.shown) << c.name;
}

}  // namespace
