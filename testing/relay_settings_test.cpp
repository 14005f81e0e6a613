// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/relay_settings.h"

#include <gtest/gtest.h>

#include "station/platform.h"
#include "testing/program_run.h"

namespace {

using testing_support::RelaySettings;

// A part-program run that the station ends from inside (the keyboard closes at the first key).
void waits_for_a_key_with_settings() {
  const RelaySettings settings(0x310, 7);
  station::getch();
}

TEST(RelaySettings, SetForTheirScopeAndPutBackHoweverItEnds) {
  const RelaySettings outer(0x2A0, 3);
  {
    const RelaySettings inner;
    EXPECT_EQ(relay::base, 0x300);
    EXPECT_EQ(relay::IRQ, 5);
  }
  EXPECT_EQ(relay::base, 0x2A0);
  EXPECT_EQ(relay::IRQ, 3);

  testing_support::ProgramRun run(sim::healthy_tervo16_bench(), station::ScriptKeySource{});
  ASSERT_EQ(run.run(&waits_for_a_key_with_settings), 3) << run.exit_message();
  EXPECT_EQ(relay::base, 0x2A0);
  EXPECT_EQ(relay::IRQ, 3);
}

}  // namespace
