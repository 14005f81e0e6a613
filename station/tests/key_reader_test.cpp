// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's reader on a clock the test drives: a sequence split across reads within the
// escape delay is one key, and a lone Esc is a key once nothing has followed it for the delay.
#include "station/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Codes = std::vector<std::uint8_t>;
using station::KeyReader;
using station::TerminalInput;
using std::chrono::milliseconds;

// One time the program asks for keys: at `at` on the test's clock the terminal has `bytes` (and
// then `decoded`, a key ncurses decoded itself); `so_far` is every code given up to then.
struct Read {
  int at_ms;
  std::string bytes;
  Codes so_far;
  Codes decoded = {};
};

Codes run(const std::vector<Read>& reads, KeyReader reader = KeyReader()) {
  std::deque<std::uint8_t> keys;
  for (const Read& read : reads) {
    std::vector<TerminalInput> inputs;
    for (char c : read.bytes)
      inputs.push_back({TerminalInput::Kind::byte, static_cast<std::uint8_t>(c), {}});
    if (!read.decoded.empty()) inputs.push_back({TerminalInput::Kind::key, 0, read.decoded});
    std::size_t given = 0;
    reader.read([&] { return given < inputs.size() ? inputs[given++] : TerminalInput{}; },
                [&] { return milliseconds(read.at_ms); }, keys);
    const Codes now(keys.begin(), keys.end());
    if (now != read.so_far) {
      ADD_FAILURE() << "after the read at " << read.at_ms << " ms";
      return now;
    }
  }
  return {keys.begin(), keys.end()};
}

TEST(KeyReader, ASequenceSplitWithinTheEscapeDelayIsOneKey) {
  const struct {
    const char* what;
    std::vector<Read> reads;
  } cases[] = {
      {"Up as Esc, [ and A",
       {{0, "\x1b", {}}, {10, "[", {}}, {20, "A", {0, 72}}, {100, "", {0, 72}}}},
      {"F5 split after Esc [ 1", {{0, "\x1b[1", {}}, {24, "5~", {0, 63}}}},
      {"the delay counts from the last byte",
       {{0, "\x1b", {}}, {20, "[", {}}, {40, "", {}}, {44, "1", {}}, {68, "5~", {0, 63}}}},
      {"a lone Esc once the delay is up",
       {{0, "\x1b", {}}, {24, "", {}}, {25, "", {27}}, {30, "a", {27, 'a'}}}},
      {"what follows a lone Esc is keys of its own",
       {{0, "\x1b", {}}, {26, "", {27}}, {30, "[A", {27, '[', 'A'}}}},
      // Only a read that finds nothing more can tell that nothing came: bytes that wait for a
      // program busy past the delay may have come just after the Esc.
      {"a read long after finds the rest waiting", {{0, "\x1b", {}}, {300, "[A", {0, 72}}}},
      {"a sequence cut short is one key once the delay is up",
       {{0, "\x1b[1", {}}, {30, "", {0, 0}}}},
      {"a character split across reads", {{0, "\xc3", {}}, {10, "\xa9", {0x82}}}},
      {"a key ncurses decoded ends what is held", {{0, "\x1b", {}}, {5, "", {27, 0, 59}, {0, 59}}}},
      {"keys typed ahead in one read", {{0, "a\x1bOMb", {'a', 13, 'b'}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run(c.reads);
  }
}

TEST(KeyReader, TheDelayIsTheOneAskedFor) {
  run({{0, "\x1b", {}}, {20, "[", {}}, {200, "A", {0, 72}}}, KeyReader(milliseconds(500)));
  run({{0, "\x1b", {}}, {4, "", {}}, {5, "", {27}}}, KeyReader(milliseconds(5)));
}

TEST(KeyReader, SaysWhenWhatItHoldsIsDue) {
  KeyReader reader;
  std::deque<std::uint8_t> keys;
  EXPECT_FALSE(reader.deadline());
  bool given = false;
  auto one_escape = [&] {
    if (given) return TerminalInput{};
    given = true;
    return TerminalInput{TerminalInput::Kind::byte, 27, {}};
  };
  reader.read(
      one_escape, [] { return milliseconds(7); }, keys);
  EXPECT_EQ(reader.deadline(), milliseconds(32));
  reader.read([] { return TerminalInput{}; }, [] { return milliseconds(32); }, keys);
  EXPECT_FALSE(reader.deadline());
  EXPECT_EQ(Codes(keys.begin(), keys.end()), Codes{27});
}

TEST(KeyReader, EscapeDelayFromTheEnvironment) {
  const struct {
    const char* value;
    int milliseconds;
  } cases[] = {{nullptr, 25}, {"", 25},   {"100", 100},  {"1", 1},     {"10000", 10000},
               {"0", 25},     {"-5", 25}, {"10001", 25}, {"50ms", 25}, {"9999999999", 25}};
  for (const auto& c : cases)
    EXPECT_EQ(station::escape_delay_from(c.value), milliseconds(c.milliseconds))
        << (c.value ? c.value : "unset");
}

}  // namespace
