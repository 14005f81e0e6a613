// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "relaytest16/relaytest16.h"
#include "testing/program_run.h"

namespace {

using station::PortAccess;
using testing_support::ProgramRun;

constexpr std::uint64_t kMs = 1'000'000;

TEST(RelayTest16Run, ExactlyTheKeysEachScreenAsksForTakeTheRunThroughAllFourTests) {
  station::ScriptKeySource keys;
  keys.press('1').press('2').press('3').press('4').press('5').press('6');
  keys.press_after(16 * 300 * kMs + 10 * kMs, '7');  // one whole pass of the interrupt test
  keys.press_after(5 * 300 * kMs + 10 * kMs, '8');   // five TTL samples
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&relaytest16::main), 0);
  ASSERT_EQ(run.key_waits().size(), 8u);
  EXPECT_EQ(run.key_waits()[0].trimmed(1), "   Tervo-8 / 16 Test Program.");
  EXPECT_EQ(run.key_waits()[2].trimmed(1),
            "Verify FLT jumpers are OFF, then hit any key to continue.");
  EXPECT_EQ(run.key_waits()[4].trimmed(21), " Test PASSED");
  EXPECT_EQ(run.key_waits()[5].trimmed(1), "Install IRQ jumper on 5.");
  EXPECT_NE(run.key_waits()[6].trimmed(24).find("Bit 15 Interrupt Passed. value=ff"),
            std::string::npos);

  // The program ends on the TTL display, which stays on the screen.
  const auto& last = run.final_screen();
  EXPECT_EQ(last.trimmed(1), "Displaying TTL inputs(Tervo-8 only)...");
  for (int row = 5; row <= 10; ++row) EXPECT_EQ(last.trimmed(row), "         FF") << row;

  // base+2: one write at start-up before any other access, one read in the interrupt test.
  const auto base2 = testing_support::accesses_in(run.trace(), 0x302, 0x302);
  ASSERT_EQ(base2.size(), 2u);
  EXPECT_EQ(base2[0], run.trace().front());
  EXPECT_EQ(base2[0].kind, PortAccess::Kind::write);
  EXPECT_EQ(base2[0].value, 0x00);
  EXPECT_EQ(base2[1].kind, PortAccess::Kind::read);
  // Beside the board only the interrupt controllers are touched.
  for (const auto& access : run.trace()) {
    const bool board = access.port >= 0x300 && access.port <= 0x305;
    const bool pic =
        access.port == 0x20 || access.port == 0x21 || access.port == 0xA0 || access.port == 0xA1;
    EXPECT_TRUE(board || pic) << access.port;
  }
  // The relays keep the last pattern the interrupt test wrote: the first step of pass 2 (0xFE).
  EXPECT_EQ(run.bench().tervo()->relays(), 0xFFFE);
}

TEST(RelayTest16Run, IrqValueFromTheSettingReachesTheHookAsItsLowByte) {
  // IRQ 5 is the master's line 5: the mask write of initirq clears bit 5 of port 0x21.
  station::ScriptKeySource keys;
  keys.press('1').press('2').press('3').press('4').press('5').press('6').press_after(0, '7');
  keys.press_after(0, '8');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&relaytest16::main), 0);
  const auto masks = testing_support::accesses_in(run.trace(), 0x21, 0x21);
  ASSERT_EQ(masks.size(), 4u);
  EXPECT_EQ(masks[1].value, masks[0].value & ~0x20);
  EXPECT_EQ(masks[3].value, masks[2].value | 0x20);
}

}  // namespace
