// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/escaped_text.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapedText, ControlsAndBrokenUtf8BecomeEscapesPrintableTextStays) {
  const struct {
    const char* what;
    // A std::string, not a char pointer, so the NUL case keeps all three bytes. A literal is split
    // where a hex digit follows an escape, since \x9b2 would be read as one number.
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "relays/bench 1.toml", "relays/bench 1.toml"},
      {"line feed", "a\nb", "a\\x0Ab"},
      {"carriage return and tab", "a\r\tb", "a\\x0D\\x09b"},
      {"escape sequence", "\x1b[2J", "\\x1B[2J"},
      {"delete", "\x7f", "\\x7F"},
      {"UTF-8 text", "caf\xc3\xa9 \xe2\x94\x80", "caf\xc3\xa9 \xe2\x94\x80"},
      {"C1 control",
       "\xc2\x9b"
       "2J",
       "\\u009B2J"},
      {"line separator", "\xe2\x80\xa8", "\\u2028"},
      {"right-to-left override", "\xe2\x80\xae", "\\u202E"},
      {"stray byte", "\xff", "\\xFF"},
      {"character cut short", "\xc3", "\\xC3"},
      {"overlong", "\xc0\xaf", "\\xC0\\xAF"},
      {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"already escaped", "a\\x0Ab", "a\\x0Ab"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      // Each end of the ranges escaped, and the characters beside them.
      {"first C1 control", "\xc2\x80", "\\u0080"},
      {"last C1 control", "\xc2\x9f", "\\u009F"},
      {"no-break space", "\xc2\xa0", "\xc2\xa0"},
      {"before the separators", "\xe2\x80\xa7", "\xe2\x80\xa7"},
      {"paragraph separator", "\xe2\x80\xa9", "\\u2029"},
      {"first embedding", "\xe2\x80\xaa", "\\u202A"},
      {"after the embeddings", "\xe2\x80\xaf", "\xe2\x80\xaf"},
      {"before the isolates", "\xe2\x81\xa5", "\xe2\x81\xa5"},
      {"first isolate", "\xe2\x81\xa6", "\\u2066"},
      {"last isolate", "\xe2\x81\xa9", "\\u2069"},
      {"after the isolates", "\xe2\x81\xaa", "\xe2\x81\xaa"},
  };
  for (const auto& c : cases) EXPECT_EQ(station::escaped(c.text), c.shown) << c.what;
}

}  // namespace
