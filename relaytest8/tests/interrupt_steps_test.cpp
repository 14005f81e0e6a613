// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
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
using testing_support::ProgramRun;

constexpr std::size_t kInstructions = kKeysBeforeSteps - 1;  // the interrupt test's first wait

// A run whose last key is typed `after_ns` after the key that starts the interrupt steps.
struct StepsRun {
  StepsRun(const sim::BenchConfig& bench, std::uint64_t after_ns) : run(bench, keys(after_ns)) {
    status = run.run(&relaytest8::main);
    start_ns = run.key_waits().at(kInstructions).now_ns;
  }
  static station::ScriptKeySource keys(std::uint64_t after_ns) {
    auto keys = plain_keys(kKeysBeforeSteps);
    keys.press_after(after_ns, 'z');
    return keys;
  }
  // The accesses of the interrupt test, from its first key on.
  std::vector<PortAccess> steps() const {
    std::vector<PortAccess> selected;
    for (const auto& access : run.trace())
      if (access.time_ns >= start_ns) selected.push_back(access);
    return selected;
  }
  ProgramRun run;
  int status = -1;
  std::uint64_t start_ns = 0;
};

std::string step_line(int bit, const char* result, unsigned value) {
  char text[80];
  std::snprintf(text, sizeof text, "Bit %d Interrupt %s. value=%02x", bit, result, value);
  return text;
}

void expect_instructions(const testing_support::ScreenShot& shot) {
  EXPECT_EQ(shot.trimmed(1), "IRQ needs to be set to 5.");
  EXPECT_EQ(shot.trimmed(2), "8 bits will be written to by the program which tests");
  EXPECT_EQ(shot.trimmed(3), "each to see if an interrupt was generated.");
  EXPECT_EQ(shot.trimmed(4), "Press any key to begin writing.");
}

TEST(RelayTest8Interrupts, EightStepsAPassOnRowsEightToFifteen) {
  const struct {
    const char* pass;
    std::uint64_t key_after_ns;  // during the pass's last step
    unsigned values[8];
  } passes[] = {
      {"first", 2250 * kMs, {0x01, 0x03, 0x07, 0x0f, 0x1f, 0x3f, 0x7f, 0xff}},
      {"second", 4650 * kMs, {0xfe, 0xfc, 0xf8, 0xf0, 0xe0, 0xc0, 0x80, 0x00}},
  };
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.pass);
    StepsRun steps(sim::healthy_tervo8_bench(), pass.key_after_ns);
    ASSERT_EQ(steps.status, 0);
    ASSERT_EQ(steps.run.key_waits().size(), kKeysBeforeSteps + 1);
    const auto& shot = steps.run.key_waits().back();
    expect_instructions(shot);
    for (int row = 5; row <= 7; ++row) EXPECT_EQ(shot.trimmed(row), "") << row;
    for (int bit = 0; bit < 8; ++bit) {
      EXPECT_EQ(shot.text(8 + bit, 1, 9), std::string(9, ' '));
      EXPECT_EQ(shot.trimmed(8 + bit).substr(9), step_line(bit, "Passed", pass.values[bit]));
    }
    for (int row = 16; row <= 25; ++row) EXPECT_EQ(shot.trimmed(row), "") << row;
    EXPECT_EQ(shot.cursor_row, 15);
    EXPECT_EQ(shot.cursor_column, 42);

    // Only base+0 is driven, with the pattern of every step in turn.
    std::vector<unsigned> written;
    for (const auto& access : steps.steps())
      if (access.kind == PortAccess::Kind::write && access.port == 0x300)
        written.push_back(access.value);
    EXPECT_EQ(written.size() % 8, 0u);
    for (std::size_t i = written.size() - 8; i < written.size(); ++i)
      EXPECT_EQ(written[i], pass.values[i % 8]) << i;
  }
}

TEST(RelayTest8Interrupts, HandlerAcknowledgesAtBasePlusTwoWithinEachStep) {
  StepsRun steps(sim::healthy_tervo8_bench(), 4650 * kMs);
  ASSERT_EQ(steps.status, 0);
  const auto accesses = steps.steps();

  // The hook first (mask read and written back with line 5 enabled), then the test's read of
  // base+2 right before the first step.
  std::size_t first_step = 0;
  while (first_step < accesses.size() && accesses[first_step].port != 0x300) ++first_step;
  ASSERT_LT(first_step, accesses.size());
  ASSERT_GE(first_step, 3u);
  EXPECT_EQ(accesses[0].port, 0x21);
  EXPECT_EQ(accesses[1].port, 0x21);
  EXPECT_EQ(accesses[1].kind, PortAccess::Kind::write);
  EXPECT_EQ(accesses[1].value, accesses[0].value & ~0x20);
  EXPECT_EQ(accesses[first_step - 1].kind, PortAccess::Kind::read);
  EXPECT_EQ(accesses[first_step - 1].port, 0x302);

  // After each step's write: the handler's acknowledge and the two end-of-interrupt commands,
  // nothing else, all inside the step's 300 ms.
  using K = PortAccess::Kind;
  const std::vector<std::tuple<K, std::uint16_t, int>> handler{{K::write, 0x302, 0x00},
                                                               {K::read, 0x302, -1},
                                                               {K::write, 0x20, 0x20},
                                                               {K::write, 0xA0, 0x20}};
  std::size_t steps_seen = 0;
  for (std::size_t i = first_step; i < accesses.size() && accesses[i].port == 0x300; ++steps_seen) {
    SCOPED_TRACE(steps_seen);
    ASSERT_LE(i + handler.size() + 1, accesses.size());
    for (std::size_t k = 0; k < handler.size(); ++k) {
      const auto& access = accesses[i + 1 + k];
      EXPECT_EQ(access.kind, std::get<0>(handler[k]));
      EXPECT_EQ(access.port, std::get<1>(handler[k]));
      if (std::get<2>(handler[k]) >= 0) {
        EXPECT_EQ(access.value, std::get<2>(handler[k]));
      }
      EXPECT_LT(access.time_ns - accesses[i].time_ns, 300 * kMs);
    }
    i += 1 + handler.size();
  }
  EXPECT_EQ(steps_seen, 16u);

  // Unhooked after the key: line 5 masked again, and nothing after that.
  ASSERT_GE(accesses.size(), 2u);
  const auto& last = accesses.back();
  EXPECT_EQ(last.port, 0x21);
  EXPECT_EQ(last.kind, PortAccess::Kind::write);
  EXPECT_EQ(last.value & 0x20, 0x20);
  EXPECT_GE(last.time_ns, steps.start_ns + 4650 * kMs);
}

TEST(RelayTest8Interrupts, FirstStepSwitchesRelaysZeroAndSevenTogether) {
  StepsRun steps(sim::healthy_tervo8_bench(), 100 * kMs);
  ASSERT_EQ(steps.status, 0);
  std::vector<std::uint8_t> before;
  for (const auto& access : steps.run.trace())
    if (access.time_ns < steps.start_ns && access.kind == PortAccess::Kind::write &&
        access.port == 0x300)
      before.push_back(access.value);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back(), 0x80);  // as the filter test left the relays
  // The test writes no relay before its first step.
  for (const auto& access : steps.steps())
    if (access.kind == PortAccess::Kind::write && access.port == 0x300) {
      EXPECT_EQ(access.value, 0x01);
      break;
    }
  // The key came during the first step: one line, and the relays keep its pattern.
  ASSERT_FALSE(steps.run.key_waits().empty());
  const auto& shot = steps.run.key_waits().back();
  EXPECT_EQ(shot.trimmed(8).substr(9), step_line(0, "Passed", 0x01));
  EXPECT_EQ(shot.trimmed(9), "");
  EXPECT_EQ(steps.run.bench().tervo()->relays(), 0x01);
}

// A board that answers inside the relay write's own bus cycle: the flag was cleared before the
// write, so the interrupt counts for that step.
TEST(RelayTest8Interrupts, InterruptInTheWritesOwnBusCycleCountsForItsStep) {
  auto bench = sim::healthy_tervo8_bench();
  bench.tervo().timings.relay_settle_us = 0;
  bench.tervo().timings.response_us = 0;
  bench.tervo().timings.irq_latency_us = 0;
  StepsRun steps(bench, 4650 * kMs);  // during the last step of pass 2
  ASSERT_EQ(steps.status, 0);
  ASSERT_FALSE(steps.run.key_waits().empty());
  const auto& shot = steps.run.key_waits().back();
  const unsigned values[] = {0xfe, 0xfc, 0xf8, 0xf0, 0xe0, 0xc0, 0x80, 0x00};
  for (int bit = 0; bit < 8; ++bit)
    EXPECT_EQ(shot.trimmed(8 + bit).substr(9), step_line(bit, "Passed", values[bit])) << bit;
}

TEST(RelayTest8Interrupts, WithoutTheJumperEveryStepFailsAndTheTestRunsOn) {
  auto bench = sim::healthy_tervo8_bench();
  bench.habits.follows_irq_prompts = false;
  StepsRun steps(bench, 4650 * kMs);
  ASSERT_EQ(steps.status, 0);
  ASSERT_FALSE(steps.run.key_waits().empty());
  const auto& shot = steps.run.key_waits().back();
  const unsigned values[] = {0xfe, 0xfc, 0xf8, 0xf0, 0xe0, 0xc0, 0x80, 0x00};
  for (int bit = 0; bit < 8; ++bit)
    EXPECT_EQ(shot.trimmed(8 + bit).substr(9), step_line(bit, "Failed", values[bit]));
  // No handler ran, so nothing acknowledged the board.
  for (const auto& access : steps.steps())
    EXPECT_FALSE(access.kind == PortAccess::Kind::write && access.port == 0x302);
}

TEST(RelayTest8Interrupts, SecondKeyAtTheInstructionsEndsTheTestAfterItsFirstStep) {
  ProgramRun run(sim::healthy_tervo8_bench(), plain_keys(kKeysBeforeSteps + 1));
  ASSERT_EQ(run.run(&relaytest8::main), 0);
  ASSERT_FALSE(run.key_waits().empty());
  const auto& shot = run.key_waits().back();
  expect_instructions(shot);
  EXPECT_EQ(shot.trimmed(8).substr(9), step_line(0, "Passed", 0x01));
  for (int row = 9; row <= 25; ++row) EXPECT_EQ(shot.trimmed(row), "") << row;
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(run.final_screen().trimmed(row), "") << row;
}

}  // namespace
