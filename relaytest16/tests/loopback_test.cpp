// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "relaytest16/relaytest16.h"
#include "station/platform.h"
#include "testing/program_run.h"
#include "testing/relay_settings.h"

namespace {

using station::PortAccess;
using testing_support::ProgramRun;

// Runs main with the station settings set, then only the loopback test.
void loopback_only() {
  // Must come first: the write below and the loopback test both take their port addresses from
  // base.
  const testing_support::RelaySettings settings;
  station::clrscr();
  // Repeats main's start-up write, which the port sequence test expects as the first entry of the
  // trace.
  station::outportb(relay::base + 2, 0x00);
  relaytest16::ReadBackTest();
}

TEST(RelayTest16Loopback, ShowsInstructionsThenTableWithInputsEqualToOutputs) {
  // One key for each wait: 'a' leaves the instructions and 'b' leaves the finished table.
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b'}));
  ASSERT_EQ(run.run(&loopback_only), 0);
  ASSERT_EQ(run.key_waits().size(), 2u);

  const auto& instructions = run.key_waits()[0];
  EXPECT_EQ(instructions.trimmed(1), "   Tervo-8 / 16 Test Program.");
  EXPECT_EQ(instructions.trimmed(2), "Base Address needs to be set to 300 hex.");
  EXPECT_EQ(instructions.trimmed(3),
            "Install test cable from P1 to P2 for Tervo-16, P1 only for Tervo-8");
  EXPECT_EQ(instructions.trimmed(4),
            "Apply external power ( 3 to 28V )to the red wire ( Relay C contacts )");
  EXPECT_EQ(instructions.trimmed(5),
            "Apply external ground to the black wire ( Isolated Inputs - )");
  EXPECT_EQ(instructions.trimmed(6), "hit any key to start loopback test.");
  // The last instruction, on row 6, ends in two newlines, which puts the cursor on row 8.
  EXPECT_EQ(instructions.cursor_row, 8);
  EXPECT_EQ(instructions.cursor_column, 1);

  const auto& table = run.key_waits()[1];
  // The heading is 49 characters long, and 31 blanks fill it to the 80 columns of the screen.
  EXPECT_EQ(table.rows[7],
            "     Output                 Input    (MSB -> LSB)" + std::string(31, ' '));
  EXPECT_EQ(table.rows[8], "     ------                 -----    " + std::string(43, ' '));
  // The rows are the bytes 0x00, 0x55, 0xAA and 0xFF, each sent to both relay registers. In the
  // two alternating patterns neighbouring channels differ, so crossed neighbours show up there,
  // while all-off and all-on would hide them.
  const struct {
    int row;
    const char* bits;
  } rows[] = {{10, "0000000000000000"},
              {12, "0101010101010101"},
              {14, "1010101010101010"},
              {16, "1111111111111111"}};
  for (const auto& expected : rows) {
    SCOPED_TRACE(expected.row);
    EXPECT_EQ(table.text(expected.row, 1, 1), " ");
    EXPECT_EQ(table.text(expected.row, 2, 16), expected.bits);
    EXPECT_EQ(table.text(expected.row, 18, 6), "      ");
    EXPECT_EQ(table.text(expected.row, 24, 16), expected.bits);
    // One blank, 16 output digits, six blanks and 16 input digits make 39, so nothing may follow
    // the last input digit.
    EXPECT_EQ(table.trimmed(expected.row).size(), 39u);
    EXPECT_EQ(table.trimmed(expected.row + 1), "");
  }
  EXPECT_EQ(table.trimmed(18), "Press any key to continue with filter test.");
  EXPECT_EQ(table.cursor_row, 19);

  // The test leaves a cleared screen for the next one.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.final_screen().trimmed(row), "") << row;
  EXPECT_EQ(run.final_screen().cursor_row, 1);
}

TEST(RelayTest16Loopback, PortSequenceIsStartupWriteThenWritesAndReadsPerPattern) {
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a', 'b'}));
  ASSERT_EQ(run.run(&loopback_only), 0);
  std::vector<std::pair<PortAccess::Kind, std::uint16_t>> seen;
  std::vector<std::uint8_t> written;
  for (const auto& access : run.trace()) {
    seen.emplace_back(access.kind, access.port);
    if (access.kind == PortAccess::Kind::write) written.push_back(access.value);
  }
  using K = PortAccess::Kind;
  std::vector<std::pair<K, std::uint16_t>> expected{{K::write, 0x302}};
  for (int pattern = 0; pattern < 4; ++pattern) {
    // Both registers are written before either input is read. 0x305, the upper eight channels, is
    // read ahead of 0x301.
    expected.insert(expected.end(),
                    {{K::write, 0x300}, {K::write, 0x304}, {K::read, 0x305}, {K::read, 0x301}});
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(written,
            (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x55, 0x55, 0xAA, 0xAA, 0xFF, 0xFF}));
  // Each pair of reads comes no sooner than 10 ms after its writes.
  const auto& trace = run.trace();
  // Entry 0 is the start-up write, so the groups of four begin at 1, 5, 9 and 13. Within a group,
  // i + 1 is the second write and i + 2 the first read, and their distance is the settling time.
  for (std::size_t i = 1; i + 3 < trace.size(); i += 4)
    EXPECT_GE(trace[i + 2].time_ns - trace[i + 1].time_ns, 10'000'000u);
}

TEST(RelayTest16Loopback, KeyTypedWhileThePatternsRunEndsTheClosingWaitAtOnce) {
  station::ScriptKeySource keys;
  keys.press('a').press_at(600'000'000, 'b');  // typed during the second pattern
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&loopback_only), 0);
  // A wait is recorded even if its key was typed earlier, so the table's screen is still available
  // as entry 1.
  ASSERT_EQ(run.key_waits().size(), 2u);
  // The closing wait took the typed key: the run ended right after the table was complete.
  EXPECT_EQ(run.key_waits()[1].now_ns, run.final_screen().now_ns);
  EXPECT_EQ(run.key_waits()[1].trimmed(18), "Press any key to continue with filter test.");
}

TEST(RelayTest16Loopback, ClosedKeyboardEndsTheRunWithStatusThree) {
  // The single key is spent on the instructions, which leaves the closing wait with a keyboard
  // that has nothing more to give.
  ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource({'a'}));
  EXPECT_EQ(run.run(&loopback_only), 3);
  EXPECT_NE(run.exit_message().find("keyboard closed"), std::string::npos);
}

}  // namespace
