// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "relaytest16/relaytest16.h"
#include "testing/program_run.h"
#include "testing/relay_settings.h"

namespace {

using testing_support::ProgramRun;

// Runs the TTL display alone on a simulated bench with keys scripted in time. The moment of the
// ending key decides how many 300 ms samples are taken, and the tests then check the screen, the
// cursor and the port trace. One test replaces the register at 0x303 with a device whose readings
// differ, so that each sample can be told apart.
constexpr std::uint64_t kMs = 1'000'000;

void input_display_only() {
  // main, which normally sets base, is not run here, and InputDisplay reads from base + 3.
  const testing_support::RelaySettings settings;
  relaytest16::InputDisplay();
}

// A TTL register that counts up on every read.
class CountingTtl final : public station::PortDevice {
 public:
  std::uint8_t read(std::uint16_t) override { return values_[reads_++ % values_.size()]; }
  void write(std::uint16_t, std::uint8_t) override {}
  int reads() const { return reads_; }

 private:
  // The seventeenth value, 0x5A, is the one that must replace 0x0A on row 5.
  std::vector<std::uint8_t> values_{0x0A, 0xFF, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                    0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x5A};
  int reads_ = 0;
};

TEST(RelayTest16InputDisplay, KeyTypedAheadEndsAfterOneSampleOnRowFive) {
  station::ScriptKeySource keys;
  keys.press_at(0, 'x');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&input_display_only), 0);
  const auto& screen = run.final_screen();
  EXPECT_EQ(screen.trimmed(1), "Displaying TTL inputs(Tervo-8 only)...");
  EXPECT_EQ(screen.trimmed(5), "         FF") << "a Tervo-16 has no TTL register: open bus";
  EXPECT_EQ(screen.trimmed(6), "");
  // Two hex digits printed from column 10 leave the cursor at column 12.
  EXPECT_EQ(screen.cursor_column, 12);
  EXPECT_EQ(screen.now_ns, 300 * kMs + 1000);
  EXPECT_TRUE(run.station().keyboard().source_closed());
  EXPECT_FALSE(run.station().keyboard().key_waiting(run.station().clock().now_ns()))
      << "the ending key is read";
}

TEST(RelayTest16InputDisplay, SamplesFillRowsFiveToTwentyAndTheSeventeenthOverwritesRowFive) {
  station::ScriptKeySource keys;
  // The sixteenth key check comes at about 4.8 s, before this key; the seventeenth comes after 17
  // delays, at 5.1 s or later, and finds it.
  keys.press_at(17 * 300 * kMs - 1, 'x');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  CountingTtl ttl;
  const auto mapped = run.station().ports().map(0x303, 0x303, ttl);
  ASSERT_EQ(run.run(&input_display_only), 0);
  ASSERT_EQ(ttl.reads(), 17);
  const auto& screen = run.final_screen();
  const char* expected[] = {"5A", "FF", "00", "10", "11", "12", "13", "14",
                            "15", "16", "17", "18", "19", "1A", "1B", "1C"};
  for (int row = 5; row <= 20; ++row)
    EXPECT_EQ(screen.trimmed(row), std::string(9, ' ') + expected[row - 5]) << row;
  EXPECT_EQ(screen.trimmed(21), "");
  EXPECT_EQ(screen.cursor_row, 5);
  EXPECT_EQ(screen.cursor_column, 12);
}

TEST(RelayTest16InputDisplay, WritesNothingToTheBoard) {
  station::ScriptKeySource keys;
  // Two delays end at about 600 ms, too early for this key; the third reaches 900 ms, hence three
  // reads in the trace.
  keys.press_at(3 * 300 * kMs, 'x');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&input_display_only), 0);
  ASSERT_EQ(run.trace().size(), 3u);
  for (const auto& access : run.trace()) {
    EXPECT_EQ(access.kind, station::PortAccess::Kind::read);
    EXPECT_EQ(access.port, 0x303);
  }
}

}  // namespace
