// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Codes = std::vector<std::uint8_t>;

// The codes for bytes that arrive together (one key press, or a few typed ahead).
Codes decode(const std::string& bytes) {
  // A new decoder for each call keeps a sequence left unfinished by one case out of the next.
  station::KeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  for (char c : bytes) decoder.feed(static_cast<std::uint8_t>(c), keys);
  // Stands for the pause after the bytes. A lone Esc could still begin a sequence, so the decoder
  // holds it, and without this call that case would give no key.
  decoder.flush(keys);
  return {keys.begin(), keys.end()};
}

// A key with no character gives two codes, 0 and then its scan code: Up is 0, 72. A sequence the
// decoder doesn't know gives 0, 0, so its bytes never turn up as typed characters. Text arrives as
// UTF-8 and leaves as one code page 437 byte: E2 94 80 is U+2500, which becomes 0xC4. Whatever has
// no such byte, or is malformed, becomes '?'.
TEST(KeyDecoder, EveryKeyPressIsOneKey) {
  const struct {
    const char* what;
    // A std::string with an explicit length can carry the zero byte of Ctrl-@, where a C string
    // would end.
    std::string bytes;
    Codes codes;
  } cases[] = {
      {"plain keys", "a1 \r", {'a', '1', ' ', 13}},
      {"control keys are keys", "\x13\x11\x03", {0x13, 0x11, 0x03}},
      {"Ctrl-@ is two codes, as on the PC", std::string("\0a", 2), {0, 3, 'a'}},
      {"Esc alone", "\x1b", {27}},
      {"keypad Enter", "\x1bOM", {13}},
      {"keypad digits", "\x1bOp\x1bOu\x1bOy", {'0', '5', '9'}},
      {"keypad operators", "\x1bOj\x1bOk\x1bOm\x1bOn\x1bOo", {'*', '+', '-', '.', '/'}},
      {"F1 and F4 as SS3", "\x1bOP\x1bOS", {0, 59, 0, 62}},
      {"cursor keys both ways", "\x1b[A\x1bOB\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
      {"Home and End", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {0, 71, 0, 79, 0, 71, 0, 79}},
      {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
      {"function keys", "\x1b[15~\x1b[21~\x1b[24~", {0, 63, 0, 68, 0, 134}},
      {"Linux console F1", "\x1b[[A", {0, 59}},
      {"modified cursor key", "\x1b[1;5A", {0, 72}},
      {"unknown sequence is one key", "\x1b[99~", {0, 0}},
      {"unknown SS3 is one key", "\x1bOz", {0, 0}},
      {"unknown final byte", "\x1b[?1;2c", {0, 0}},
      {"Alt and a letter", "\x1bx", {0, 0}},
      {"sequence cut short", "\x1b[1;", {0, 0}},
      {"Esc then Esc", "\x1b\x1b", {27, 27}},
      {"Esc then Enter", "\x1b\r", {27, 13}},
      {"runaway sequence", "\x1b[" + std::string(100, '1') + "x", {0, 0}},
      {"e acute", "\xc3\xa9", {0x82}},
      {"box drawing", "\xe2\x94\x80", {0xC4}},
      {"character the PC lacks", "\xe2\x82\xac", {'?'}},
      {"four-byte character", "\xf0\x9f\x98\x80", {'?'}},
      {"stray continuation byte", "\xa9", {'?'}},
      {"character cut short", "\xc3", {'?'}},
      {"character cut by a key", "\xe2\x94x", {'?', 'x'}},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf", {'?', '?', '?'}},
      {"surrogate", "\xed\xa0\x80", {'?'}},
      {"keys typed ahead", "\x1bOMa\xc3\xa9\x1b[A", {13, 'a', 0x82, 0, 72}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << c.what;
}

TEST(KeyDecoder, HoldsASequenceUntilItEndsOrTheInputPauses) {
  station::KeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  decoder.feed(27, keys);
  decoder.feed('O', keys);
  // Nothing may come out yet: Esc O could still become any of several keypad or function keys.
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.pending());
  decoder.feed('M', keys);
  // The final byte settles it as keypad Enter, 13, with no flush needed.
  EXPECT_EQ(Codes(keys.begin(), keys.end()), Codes{13});
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoder, CodePage437) {
  EXPECT_EQ(station::code_page_437(U'A'), 'A');
  EXPECT_EQ(station::code_page_437(U'\u00C7'), 0x80);
  // The no-break space has the highest code, 0xFF, so this checks the top end of the range.
  EXPECT_EQ(station::code_page_437(U'\u00A0'), 0xFF);
  EXPECT_EQ(station::code_page_437(U'\u00E9'), 0x82);
  // The euro sign has no place in the code page and falls back to '?'.
  EXPECT_EQ(station::code_page_437(U'\u20AC'), '?');
}

}  // namespace
