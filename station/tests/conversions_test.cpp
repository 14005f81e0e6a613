#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "station/bits.h"
#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

std::string printed(const std::function<void()>& print) {
  station_test::StationFixture f;
  print();
  return f.pc.screen().row_trimmed(1);
}

TEST(Conversions, FormatAsThePcConsoleDid) {
  const struct {
    const char* name;
    std::function<void()> print;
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

TEST(BitPatterns, MostSignificantBitFirstWithNothingBetween) {
  const struct {
    const char* name;
    std::function<void()> print;
    const char* shown;
  } cases[] = {
      {"16 bits 0x8001", [] { station::print16bits(0x8001); }, "1000000000000001"},
      {"16 bits 0x5555", [] { station::print16bits(0x5555); }, "0101010101010101"},
      {"8 bits 0x81", [] { station::printbits(static_cast<std::int8_t>(0x81)); }, "10000001"},
      {"8 bits 0x00", [] { station::printbits(0); }, "00000000"},
      {"8 bits 0x7F", [] { station::printbits(0x7F); }, "01111111"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.print), c.shown) << c.name;
}

TEST(BitPatterns, LeaveTheCursorRightAfterTheDigits) {
  station_test::StationFixture f;
  station::gotoxy(6, 10);
  station::printbits(0x55);
  EXPECT_EQ(f.pc.screen().cursor_column(), 14);
  EXPECT_EQ(f.pc.screen().cursor_row(), 10);
}

}  // namespace
