// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "station/format.h"

namespace {

// Checks the station's printf-style formatter against the C library's vsnprintf. One call runs the
// quick path alone, the full formatter and vsnprintf on the same arguments, each into its own
// marked buffer, and gathers the results in an Outcome. The tests hand lists of these to a single
// comparison, which also checks whether the quick path took the format or declined it. A wrong
// text thus fails, and so does a format that moves to the other path.
struct Outcome {
  std::string format;
  bool quick = false;  // the quick path took it
  std::string ours;
  // As with vsnprintf, this is the length the whole text needs, so it can exceed what the buffer
  // holds.
  int our_length = 0;
  std::string reference;
  int reference_length = 0;
};

Outcome quick_and_full(std::size_t size, const char* format, ...) {
  Outcome outcome;
  outcome.format = format;
  // Each buffer has one byte more than the size passed on. That last '#' must survive, so a
  // terminator written one place too far shows up in the comparison.
  std::vector<char> quick(size + 1, '#'), full(size + 1, '#'), reference(size + 1, '#');
  va_list args, again;
  va_start(args, format);
  // vsnprintf reads from a copy of its own, taken before args goes to the station's functions.
  va_copy(again, args);
  outcome.quick = station::format_common(quick.data(), size, format, args).has_value();
  outcome.our_length = station::format_text(full.data(), size, format, args);
  outcome.reference_length = std::vsnprintf(reference.data(), size, format, again);
  va_end(again);
  va_end(args);
  // Whole buffers: a byte written past the end of the text would show too.
  outcome.ours.assign(full.begin(), full.end());
  outcome.reference.assign(reference.begin(), reference.end());
  // When the quick path declines, its buffer is no result and is not compared.
  if (outcome.quick) {
    EXPECT_EQ(std::string(quick.begin(), quick.end()), outcome.ours) << format;
  }
  return outcome;
}

// Small integers reach the variadic call promoted to int, as they would from a program's own
// printf. The 128 bytes leave room for the longest text in the lists, so only direct calls with a
// smaller size test truncation.
template <typename... Args>
Outcome both(const char* format, Args... args) {
  return quick_and_full(128, format, args...);
}

// The flag applies to the whole list: formats for the quick path and formats for vsnprintf need
// separate calls.
void expect_as_vsnprintf(const std::vector<Outcome>& outcomes, bool quick) {
  for (const auto& o : outcomes) {
    EXPECT_EQ(o.quick, quick) << o.format;
    EXPECT_EQ(o.ours, o.reference) << o.format;
    EXPECT_EQ(o.our_length, o.reference_length) << o.format;
  }
}

// What the programs print: 16-bit counts and averages, bytes and 32-bit values in hexadecimal,
// including the values a 16-bit counter wraps to.
TEST(Format, TheProgramsConversionsComeOutAsVsnprintfs) {
  // 40000 - 65536 = -25536, which is what %d prints. Promotion extends the sign, so %02X prints
  // FFFF9C40 and not 9C40.
  const std::int16_t wrapped = static_cast<std::int16_t>(std::uint16_t{40000});
  // Being unsigned, this promotes to 65535, and %d must not print -1.
  const std::uint16_t all_ones = 0xFFFF;
  expect_as_vsnprintf(
      {
          both("%d", 0),
          both("%d", std::int16_t{-32768}),
          both("%d", std::int16_t{32767}),
          both("%d", wrapped),
          both("%d", all_ones),
          both("%d", INT_MIN),
          both("%d", INT_MAX),
          both("[%3d]", 5),
          both("[%3d]", -5),
          both("[%3d]", 1500),
          both("[%3d]", wrapped),
          both("[%8d]", std::int16_t{-32768}),
          both("[%8d]", 300),
          both("[%8d]", 123456789),
          both("%02x", 0x0Fu),
          both("%02x", 0u),
          both("%02X", 0xABu),
          both("%02X", std::uint8_t{0xFF}),
          both("%02X", -1),
          both("%02X", wrapped),
          both("%02X", 0x123u),
          both("%02lX", 0x0AUL),
          both("%02lX", 0xFFFFFFFFUL),
          both("%02lX", ULONG_MAX),
          both("%u|%i|%hd|%hu|%hhd|%hhx", 40000u, -7, 40000, 70000, 200, 0x1FF),
          both("%ld %lld %llu %llx", LONG_MIN, LLONG_MIN, ULLONG_MAX, 0xABCDEFull),
          both("%-4d|%-6X|%05d|%05d|%-05d|%00d", 7, 0xAu, 42, -42, 3, 9),
          both("%c%3c%-3c|", 'a', 'b', 'c'),
          both("%s [%6s] [%-6s] [%1s]", "text", "ab", "cd", "long"),
          both("100%% %d%%", 5),
          both("calculated change doesn't match status register on port a: %02X!=%02X\r\n", 0x01u,
               0x00u),
          both("no conversion at all\n"),
          both(""),
      },
      true);
}

// Anything beyond them is vsnprintf's own work, and so is a text that does not fit.
TEST(Format, EverythingElseIsLeftToVsnprintf) {
  // The last three are declined for their size alone. With 8 bytes, "123456 and more" is cut to
  // "123456 " and its terminator, yet the length returned is 15. With 1 byte only the terminator
  // fits, and the length is still 1.
  expect_as_vsnprintf(
      {
          both("%5.2f", 3.14159),
          both("%+d", 5),
          both("% d", 5),
          both("%#x", 255u),
          both("%.3d", 7),
          both("%*d", 6, 42),
          both("%p", static_cast<void*>(nullptr)),
          both("%s", static_cast<const char*>(nullptr)),
          both("%05s", "ab"),
          both("%lc", static_cast<wint_t>('x')),
          both("%zu", std::size_t{12}),
          both("%5%"),
          both("%e", 1.5),
          quick_and_full(8, "%d and more", 123456),
          quick_and_full(4, "abcdef"),
          quick_and_full(1, "x"),
      },
      false);
}

TEST(Format, AnEmptyBufferTakesNothingAndStillCounts) {
  char untouched = '#';
  auto count = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A real address goes with the size 0, so even a lone terminator would overwrite the '#'.
    const int length = station::format_text(&untouched, 0, format, args);
    va_end(args);
    return length;
  };
  // The text would be "AB-12345", eight characters.
  EXPECT_EQ(count("%02X-%d", 0xABu, 12345), 8);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
