// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "relay/interrupt_hook.h"
#include "relaytest16/relaytest16.h"
#include "station/platform.h"
#include "station/tests/bench_time.h"
#include "testing/program_run.h"
#include "testing/relay_settings.h"

namespace {

using station::PortAccess;
using testing_support::ProgramRun;

constexpr std::uint64_t kMs = 1'000'000;

void irq_test_only() {
  const testing_support::RelaySettings settings;
  relaytest16::IRQTest();
}

// A board whose interrupts come exactly when a test says, relative to each step's relay write.
class ScriptedInterrupts final : public station::PortDevice {
 public:
  // One plan is used up per step, with times counted from its relay write. The flag is read after
  // 300 ms, so the two wait plans fall before that reading and after_check falls behind it.
  enum class Plan { none, one_in_wait, two_in_wait, after_check, signal };

  ScriptedInterrupts(station::Station& pc, std::vector<Plan> plans)
      : pc_(pc), plans_(std::move(plans)) {}

  // Reads give 0xFF throughout, yet the rows expect 01, 03, 07: the value shown is the pattern
  // written, not one read from the board.
  std::uint8_t read(std::uint16_t) override { return 0xFF; }
  void write(std::uint16_t port, std::uint8_t value) override {
    // Counted ahead of the hooked check below, so the acknowledge made during preparation is
    // included in the total.
    if (port == 0x301 && value == 0) ++acknowledges_;
    if (port != 0x300 && port != 0x304) return;
    // The preparation writes 0xFF to both relay registers before the line is hooked. Counting
    // those writes as steps would shift the plans by two.
    if (!hooked_phase()) return;
    const std::size_t step = steps_++;
    // Steps beyond the end of the list raise no interrupt.
    const Plan plan = step < plans_.size() ? plans_[step] : Plan::none;
    switch (plan) {
      case Plan::none:
        break;
      case Plan::one_in_wait:
        pulse(100 * kMs);
        break;
      case Plan::two_in_wait:
        pulse(50 * kMs);
        pulse(150 * kMs);
        break;
      case Plan::after_check:
        pulse(300 * kMs + 2000);
        break;  // just after the flag is read
      case Plan::signal:
        station::pending_exit_signal = SIGINT;
        break;
    }
  }
  int acknowledges() const { return acknowledges_; }

 private:
  bool hooked_phase() const { return relay::hooked_line().has_value(); }
  void pulse(std::uint64_t after_ns) {
    auto& pic = pc_.pic();
    // The capture refers to the controller that pc_.pic() returned, not to a local copy, so the
    // callback can run after pulse has returned.
    schedule_.in(after_ns, [&pic] { pic.set_irq(5, true); });
    schedule_.in(after_ns + 1000, [&pic] { pic.set_irq(5, false); });
  }

  // Must stay declared before schedule_, whose initializer calls pc_.clock(): members are
  // initialized in declaration order.
  station::Station& pc_;
  station_test::Schedule schedule_{pc_.clock()};
  std::vector<Plan> plans_;
  std::size_t steps_ = 0;
  int acknowledges_ = 0;
};

// Builds the row as the screen shows it, with nine blanks because the text starts in column 10.
// The longest row used has 42 characters, well within the buffer.
std::string step_row(int i, const char* result, unsigned value) {
  char text[64];
  std::snprintf(text, sizeof text, "         Bit %d Interrupt %s. value=%02x", i, result, value);
  return text;
}

TEST(RelayTest16Irq, FlagProtocolCountsOnlyInterruptsBetweenClearAndCheck) {
  using Plan = ScriptedInterrupts::Plan;
  station::ScriptKeySource keys;
  keys.press('a').press_after(4 * 300 * kMs + 50 * kMs, 'b');  // lands during step 4's wait
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  // Step 3's interrupt arrives 2000 ns after its 300 ms are over, and step 4 has none of its own.
  // If the flag were not cleared before step 4, that leftover would make it pass.
  ScriptedInterrupts board(run.station(), {Plan::one_in_wait, Plan::none, Plan::two_in_wait,
                                           Plan::after_check, Plan::none});
  const auto mapped = run.station().ports().map(0x300, 0x307, board);
  ASSERT_EQ(run.run(&irq_test_only), 0);
  // The closing getch sees the last step rows before the screen is cleared.
  const auto& shots = run.key_waits();
  ASSERT_EQ(shots.size(), 2u);
  const auto& rows = shots[1];
  EXPECT_EQ(rows.trimmed(8), step_row(0, "Passed", 0x01));
  EXPECT_EQ(rows.trimmed(9), step_row(1, "Failed", 0x03));
  EXPECT_EQ(rows.trimmed(10), step_row(2, "Passed", 0x07));
  EXPECT_EQ(rows.trimmed(11), step_row(3, "Failed", 0x0F));
  EXPECT_EQ(rows.trimmed(12), step_row(4, "Failed", 0x1F)) << "the late interrupt is lost";
  EXPECT_EQ(rows.trimmed(13), "");
  // Four interrupts, each acknowledged by the handler, plus one acknowledge per step and one at
  // the start.
  EXPECT_EQ(board.acknowledges(), 4 + 5 + 1);
}

TEST(RelayTest16Irq, HealthyBenchPassesEveryStepOfBothPassesWithThePatternValues) {
  station::ScriptKeySource keys;
  // 31 * 300 + 50 ms is 9.35 s, inside the 32nd step, which runs from about 9.3 to 9.6 s.
  keys.press('a').press_after(31 * 300 * kMs + 50 * kMs, 'b');  // during the last step of pass 2
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&irq_test_only), 0);
  ASSERT_GE(run.key_waits().size(), 2u);
  const auto& prompt = run.key_waits()[0];
  EXPECT_EQ(prompt.trimmed(1), "Install IRQ jumper on 5.");
  EXPECT_EQ(prompt.trimmed(2),
            "All 16 Relays will be turned ON together, then OFF individualy by the program");
  EXPECT_EQ(prompt.trimmed(3), "to test if an input COS interrupt was generated.");
  EXPECT_EQ(prompt.trimmed(4), "Press any key to begin the IRQ test.");
  // Pass 1 leaves both registers at 0xFF and pass 2 clears bits from bit 0 upward: 0xFE after step
  // 0, 0xFC after step 1, 0x00 after step 7. Steps 8 to 15 repeat the series on the other
  // register, hence i % 8.
  const unsigned pass2[] = {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};
  const auto& rows = run.key_waits()[1];
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    // Steps 0 to 7 are on rows 8 to 15 and steps 8 to 15 on rows 17 to 24; row 16 between them
    // stays blank.
    EXPECT_EQ(rows.trimmed(i < 8 ? 8 + i : 9 + i), step_row(i, "Passed", pass2[i % 8]));
  }
  EXPECT_EQ(rows.trimmed(16), "");
  EXPECT_EQ(rows.trimmed(25), "");
  EXPECT_EQ(run.final_screen().trimmed(8), "") << "cleared at the end";

  // Pass 1 wrote 0x01..0xFF to each register in turn, the first write of each from all-on.
  std::vector<std::uint8_t> low;
  for (const auto& a : testing_support::accesses_in(run.trace(), 0x300, 0x300))
    low.push_back(a.value);
  // Has to stop the test on failure, since begin() + 9 below would otherwise run past the end. The
  // nine are one preparation write and eight steps.
  ASSERT_GE(low.size(), 9u);
  EXPECT_EQ((std::vector<std::uint8_t>(low.begin(), low.begin() + 9)),
            (std::vector<std::uint8_t>{0xFF, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF}));
  // The line is given back masked, with the vector it had.
  EXPECT_TRUE(run.station().pic().master().mask() & 0x20);
  EXPECT_EQ(run.station().vectors().get(0x0D), station::VectorTable::default_handler());
}

// A board that answers inside the relay write's own bus cycle: the flag was cleared before the
// write, so the interrupt counts for that step.
TEST(RelayTest16Irq, InterruptInTheWritesOwnBusCycleCountsForItsStep) {
  auto bench = sim::healthy_tervo16_bench();
  bench.tervo().timings.relay_settle_us = 0;
  bench.tervo().timings.response_us = 0;
  bench.tervo().timings.irq_latency_us = 0;
  station::ScriptKeySource keys;
  keys.press('a').press_after(31 * 300 * kMs + 50 * kMs, 'b');  // during the last step of pass 2
  ProgramRun run(bench, std::move(keys));
  ASSERT_EQ(run.run(&irq_test_only), 0);
  ASSERT_GE(run.key_waits().size(), 2u);
  const unsigned pass2[] = {0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};
  const auto& rows = run.key_waits()[1];
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(rows.trimmed(i < 8 ? 8 + i : 9 + i), step_row(i, "Passed", pass2[i % 8])) << i;
}

TEST(RelayTest16Irq, NoJumperFailsEveryStepAndStillRunsUntilAKey) {
  auto bench = sim::healthy_tervo16_bench();
  bench.habits.follows_irq_prompts = false;
  station::ScriptKeySource keys;
  // 5.15 s falls in the second step of pass 2, by which time all sixteen rows have been written.
  // The first rows already hold pass 2 values, so only the word Failed is compared.
  keys.press('a').press_after(17 * 300 * kMs + 50 * kMs, 'b');
  ProgramRun run(bench, std::move(keys));
  ASSERT_EQ(run.run(&irq_test_only), 0);
  ASSERT_GE(run.key_waits().size(), 2u);
  const auto& rows = run.key_waits()[1];
  for (int i = 0; i < 16; ++i)
    EXPECT_NE(rows.trimmed(i < 8 ? 8 + i : 9 + i).find("Interrupt Failed."), std::string::npos)
        << i;
}

TEST(RelayTest16Irq, KeyTypedAheadAtThePromptEndsAfterTheFirstStep) {
  station::ScriptKeySource keys;
  keys.press('a').press_after(0, 'b');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&irq_test_only), 0);
  ASSERT_GE(run.key_waits().size(), 2u);
  const auto& rows = run.key_waits()[1];
  EXPECT_EQ(rows.trimmed(8), step_row(0, "Passed", 0x01));
  EXPECT_EQ(rows.trimmed(9), "");
  EXPECT_EQ(testing_support::accesses_in(run.trace(), 0x304, 0x304).size(), 1u)
      << "only the preparation wrote base+4";
}

TEST(RelayTest16Irq, PortSequenceOfThePreparationOneStepAndTheEnd) {
  station::ScriptKeySource keys;
  keys.press('a').press_after(0, 'b');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ASSERT_EQ(run.run(&irq_test_only), 0);
  using K = PortAccess::Kind;
  std::vector<std::tuple<K, int, int>> seen;
  for (const auto& a : run.trace()) seen.emplace_back(a.kind, a.port, a.value);
  const std::vector<std::tuple<K, int, int>> expected{
      {K::write, 0x300, 0xFF},
      {K::write, 0x304, 0xFF},
      {K::write, 0x301, 0x00},
      // initirq: the mask as read, line 5 enabled
      {K::read, 0x21, 0xB8},
      {K::write, 0x21, 0x98},
      // the change the preparation caused was latched while the jumper went on: taken at once
      {K::write, 0x301, 0x00},
      {K::write, 0x20, 0x20},
      {K::write, 0xA0, 0x20},
      {K::read, 0x302, 0x00},
      // step 0, its interrupt inside the 300 ms wait, the step's acknowledge
      {K::write, 0x300, 0x01},
      {K::write, 0x301, 0x00},
      {K::write, 0x20, 0x20},
      {K::write, 0xA0, 0x20},
      {K::write, 0x301, 0x00},
      // restoreirq
      {K::read, 0x21, 0x98},
      {K::write, 0x21, 0xB8}};
  EXPECT_EQ(seen, expected);
}

TEST(RelayTest16Irq, CtrlCWhileHookedGivesBackVectorAndMask) {
  using Plan = ScriptedInterrupts::Plan;
  station::ScriptKeySource keys;
  // Due at 3 s, long after the signal raised in step 1, so it is not this key that ends the run.
  keys.press('a').press_after(10 * 300 * kMs, 'b');
  ProgramRun run(sim::healthy_tervo16_bench(), std::move(keys));
  ScriptedInterrupts board(run.station(), {Plan::one_in_wait, Plan::signal});
  const auto mapped = run.station().ports().map(0x300, 0x307, board);
  // Taken before the run, because hooking the line changes the mask.
  const std::uint8_t mask_before = run.station().pic().master().mask();
  // 130 is 128 plus SIGINT's number, 2.
  EXPECT_EQ(run.run(&irq_test_only), 130);
  EXPECT_FALSE(relay::hooked_line());
  EXPECT_EQ(run.station().vectors().get(0x0D), station::VectorTable::default_handler());
  EXPECT_EQ(run.station().pic().master().mask(), mask_before);
}

}  // namespace
