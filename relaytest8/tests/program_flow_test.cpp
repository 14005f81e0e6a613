// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relaytest8/relaytest8.h"
#include "relaytest8/tests/key_scripts.h"
#include "testing/program_run.h"

namespace {

using relaytest8_tests::kKeysBeforeSteps;
using relaytest8_tests::kMs;
using relaytest8_tests::plain_keys;
using station::PortAccess;
using testing_support::accesses_in;
using testing_support::ProgramRun;

void expect_title(const testing_support::ScreenShot& shot) {
  EXPECT_EQ(shot.trimmed(1), "Tervo-8 Test program.");
  EXPECT_EQ(shot.trimmed(2), "");
  EXPECT_EQ(shot.trimmed(3), "Reading back data from base+3");
  EXPECT_EQ(shot.trimmed(4), "Press any key to move on.");
}

TEST(RelayTest8LiveDisplay, ShowsBasePlusThreeUntilTheKeyAndFollowsItsChanges) {
  // The bench's TTL inputs step 5A, A5, 0F, ... every 700 ms; the key comes during the third.
  station::ScriptKeySource keys;
  keys.press_at(1500 * kMs, 'a').press('b').press('c');
  ProgramRun run(sim::healthy_tervo8_bench(), std::move(keys));
  EXPECT_EQ(run.run(&relaytest8::main), 3);  // the keyboard closes at the filter test

  const auto& display = run.key_waits().at(0);
  expect_title(display);
  EXPECT_EQ(display.trimmed(10), "DATA=00001111");
  EXPECT_EQ(display.cursor_row, 10);
  EXPECT_EQ(display.cursor_column, 14);
  for (int row = 5; row <= 25; ++row)
    if (row != 10) {
      EXPECT_EQ(display.trimmed(row), "") << row;
    }

  // One read of base+3 a pass and nothing else on the bus; the values change as the inputs do.
  const auto& trace = run.trace();
  std::vector<std::uint8_t> seen;
  std::size_t reads = 0;
  for (const auto& access : trace) {
    if (access.time_ns >= display.now_ns) break;
    ASSERT_EQ(access.kind, PortAccess::Kind::read);
    ASSERT_EQ(access.port, 0x303);
    ++reads;
    if (seen.empty() || seen.back() != access.value) seen.push_back(access.value);
  }
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x5A, 0xA5, 0x0F}));
  EXPECT_GT(reads, 100'000u);  // no pause between passes

  // The key that ended the display was read there: the instructions wait for a new one.
  const auto& instructions = run.key_waits().at(1);
  EXPECT_EQ(instructions.trimmed(1), "   Tervo-8 Test Program.");
  EXPECT_EQ(instructions.trimmed(10), "");
  EXPECT_EQ(run.key_waits().at(2).trimmed(18), "Press any key to continue with filter test.");
}

TEST(RelayTest8LiveDisplay, KeyWaitingAtTheStartDrawsNoRowAndIsConsumed) {
  ProgramRun run(sim::healthy_tervo8_bench(), plain_keys(2));
  EXPECT_EQ(run.run(&relaytest8::main), 3);
  ASSERT_EQ(run.key_waits().size(), 3u);

  const auto& display = run.key_waits()[0];
  expect_title(display);
  EXPECT_EQ(display.trimmed(10), "");
  EXPECT_EQ(display.cursor_row, 4);
  EXPECT_EQ(display.cursor_column, 26);  // right after "on."
  EXPECT_TRUE(accesses_in(run.trace(), 0x303, 0x303).empty());

  // The second key starts the loopback test; the third wait is its closing prompt.
  EXPECT_EQ(run.key_waits()[1].trimmed(1), "   Tervo-8 Test Program.");
  EXPECT_EQ(run.key_waits()[1].trimmed(8), "");
  EXPECT_EQ(run.key_waits()[2].trimmed(18), "Press any key to continue with filter test.");
}

TEST(RelayTest8Loopback, InstructionsThenPatternsBesideTheirReadBack) {
  ProgramRun run(sim::healthy_tervo8_bench(), plain_keys(3));
  EXPECT_EQ(run.run(&relaytest8::main), 3);

  const auto& instructions = run.key_waits().at(1);
  const char* const lines[] = {
      "   Tervo-8 Test Program.",
      "Base Address needs to be set to 300 hex.",
      "Apply a +5V external power source to the relay common pin (PIN8)",
      "and a ground to input low (PINxx), disable manual filters and install",
      "an extension card. Install wrap plug on extension card and hit any",
      "key to start test.",
  };
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(instructions.trimmed(row), lines[row - 1]);
  EXPECT_EQ(instructions.cursor_row, 8);

  const auto& table = run.key_waits().at(2);
  EXPECT_EQ(table.rows[7],
            "     Output                 Input    (MSB -> LSB)" + std::string(31, ' '));
  EXPECT_EQ(table.rows[8], "     ------                 -----    " + std::string(43, ' '));
  const struct {
    int row;
    std::uint8_t pattern;
    const char* bits;
  } rows[] = {{10, 0x00, "00000000"},
              {12, 0x55, "01010101"},
              {14, 0xAA, "10101010"},
              {16, 0xFF, "11111111"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(table.trimmed(r.row), std::string(" ") + r.bits + "      " + r.bits);
    EXPECT_EQ(table.trimmed(r.row + 1), "");
  }
  EXPECT_EQ(table.trimmed(18), "Press any key to continue with filter test.");
  EXPECT_EQ(table.cursor_row, 19);

  // One write and one read per pattern, the read at least 10 ms after the write.
  const auto board = accesses_in(run.trace(), 0x300, 0x307);
  ASSERT_EQ(board.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& write = board[2 * i];
    const auto& read = board[2 * i + 1];
    EXPECT_EQ(write.kind, PortAccess::Kind::write);
    EXPECT_EQ(write.port, 0x300);
    EXPECT_EQ(write.value, rows[i].pattern);
    EXPECT_EQ(read.kind, PortAccess::Kind::read);
    EXPECT_EQ(read.port, 0x301);
    EXPECT_EQ(read.value, rows[i].pattern);  // the wrap plug brings each relay back
    EXPECT_GE(read.time_ns - write.time_ns, 10 * kMs);
  }
}

TEST(RelayTest8Loopback, SlowInputShowsItsPreviousStateInThatRow) {
  auto bench = sim::healthy_tervo8_bench();
  bench.tervo().timings.response_us = 15'000;  // slower than the 10 ms the test waits
  ProgramRun run(bench, plain_keys(3));
  EXPECT_EQ(run.run(&relaytest8::main), 3);
  const auto& table = run.key_waits().at(2);
  EXPECT_EQ(table.trimmed(10), " 00000000      00000000");
  EXPECT_EQ(table.trimmed(12), " 01010101      00000000");
  EXPECT_EQ(table.trimmed(14), " 10101010      01010101");
  EXPECT_EQ(table.trimmed(16), " 11111111      10101010");
}

TEST(RelayTest8Run, TouchesOnlyItsFourRegistersAndWritesNothingBeforeTheLoopback) {
  station::ScriptKeySource keys;
  keys.press_at(800 * kMs, 'a');  // let the display run a while
  for (std::size_t i = 1; i < kKeysBeforeSteps; ++i) keys.press('k');
  keys.press_at(30'000 * kMs, 'z');  // the interrupt test runs several passes
  ProgramRun run(sim::healthy_tervo8_bench(), std::move(keys));
  ASSERT_EQ(run.run(&relaytest8::main), 0);

  const auto& trace = run.trace();
  EXPECT_TRUE(accesses_in(trace, 0x304, 0x307).empty());
  for (const auto& access : trace) {
    if (access.port == 0x301) {
      EXPECT_EQ(access.kind, PortAccess::Kind::read);
    }
    if (access.port < 0x300 || access.port > 0x307) {
      // Only the interrupt controllers, beside the board.
      EXPECT_TRUE(access.port == 0x20 || access.port == 0x21 || access.port == 0xA0)
          << std::hex << access.port;
    }
  }

  // Until the loopback test's first pattern only the live display reads the board.
  const std::uint64_t loopback_key = run.key_waits().at(1).now_ns;
  std::size_t first_write = 0;
  while (first_write < trace.size() && trace[first_write].kind != PortAccess::Kind::write)
    ++first_write;
  ASSERT_LT(first_write, trace.size());
  EXPECT_EQ(trace[first_write].port, 0x300);
  EXPECT_EQ(trace[first_write].value, 0x00);
  EXPECT_GE(trace[first_write].time_ns, loopback_key);
  for (std::size_t i = 0; i < first_write; ++i) ASSERT_EQ(trace[i].port, 0x303) << i;

  // The end: the screen cleared, the relays left as the interrupt test wrote them last.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.final_screen().trimmed(row), "") << row;
  const auto relays = accesses_in(trace, 0x300, 0x300);
  ASSERT_FALSE(relays.empty());
  EXPECT_EQ(run.bench().tervo()->relays(), relays.back().value);
}

}  // namespace
