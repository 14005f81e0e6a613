// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "sim/bench_file.h"
#include "sim/tests/refused_bench_texts.h"

namespace {

using bench_texts::accepted;
using bench_texts::error_of;
using bench_texts::expect_refused;
using bench_texts::Refused;

TEST(TervoSchema, RefusesBadFilesWithOneLineNamingFileLineAndKey) {
  const Refused cases[] = {
      {"typo in a key", "board = \"Tervo-16\"\n\n[faults]\nrelay_stuk_on = [3]\n",
       "bench.toml:4: key 'faults.relay_stuk_on': ",
       "unknown key (did you mean 'relay_stuck_on'?)"},
      {"wrong type", "board = \"Tervo-16\"\n[timings]\nresponse_us = \"fast\"\n",
       "bench.toml:3: key 'timings.response_us': ", "must be microseconds, not a string"},
      {"wrong type for a flag", "board = \"Tervo-8\"\n[jumpers]\nfilters = 1\n",
       "bench.toml:3: key 'jumpers.filters': ", "must be true or false, not an integer"},
      {"out of range", "board = \"Tervo-16\"\n[timings]\nfilter_factor = 0.5\n",
       "bench.toml:3: key 'timings.filter_factor': ", "0.5 is out of range"},
      {"factor not a number", "board = \"Tervo-16\"\n[timings]\nfilter_factor = nan\n",
       "bench.toml:3: key 'timings.filter_factor': ", "nan is out of range (a factor, 1 to 1000)"},
      {"slow filter's factor infinite",
       "board = \"Tervo-16\"\n[faults]\nfilter_slow = [{ channel = 6, factor = inf }]\n",
       "bench.toml:3: key 'faults.filter_slow.factor': ",
       "inf is out of range (a factor, 1 to 1000)"},
      {"time infinite", "board = \"Tervo-16\"\n[timings]\nresponse_us = inf\n",
       "bench.toml:3: key 'timings.response_us': ",
       "inf is out of range (microseconds, 0 to 1000000)"},
      {"time not a number", "board = \"Tervo-16\"\n[timings]\nrelay_settle_us = -nan\n",
       "bench.toml:3: key 'timings.relay_settle_us': ",
       "nan is out of range (microseconds, 0 to 1000000)"},
      {"negative time", "board = \"Tervo-16\"\n[timings]\nirq_latency_us = -1\n",
       "bench.toml:3: key 'timings.irq_latency_us': ", "-1 is out of range"},
      {"fault channel past the board", "board = \"Tervo-8\"\n[faults]\nrelay_dead = [8]\n",
       "bench.toml:3: key 'faults.relay_dead': ",
       "channel 8 is not on the Tervo-8 (channels 0 to 7)"},
      {"fault channel of the wrong type", "board = \"Tervo-16\"\n[faults]\ninput_dead = [\"3\"]\n",
       "bench.toml:3: key 'faults.input_dead': ", "a channel must be an integer"},
      {"channel listed twice", "board = \"Tervo-16\"\n[faults]\nfilter_missing = [5,\n 5]\n",
       "bench.toml:4: key 'faults.filter_missing': ", "channel 5 is listed twice"},
      {"relay both stuck and dead",
       "board = \"Tervo-16\"\n[faults]\nrelay_stuck_on = [2]\nrelay_dead = [2]\n",
       "bench.toml:4: key 'faults.relay_dead': ", "also listed as stuck on"},
      {"channel crossed with itself", "board = \"Tervo-16\"\n[faults]\ncrossed = [[4, 4]]\n",
       "bench.toml:3: key 'faults.crossed': ", "cannot be crossed with itself"},
      {"crossing that is not a pair", "board = \"Tervo-16\"\n[faults]\ncrossed = [[1, 2, 3]]\n",
       "bench.toml:3: key 'faults.crossed': ", "pair of two channels"},
      {"slow filter without its factor",
       "board = \"Tervo-16\"\n[faults]\nfilter_slow = [{ channel = 6 }]\n",
       "bench.toml:3: key 'faults.filter_slow': ", "needs both channel and factor"},
      {"slow filter with an unknown key",
       "board = \"Tervo-16\"\n[faults]\nfilter_slow = [{ channel = 6, factr = 9 }]\n",
       "bench.toml:3: key 'faults.filter_slow.factr': ", "unknown key"},
      {"IRQ line that is not on the bus", "board = \"Tervo-16\"\n[jumpers]\nirq = 13\n",
       "bench.toml:3: key 'jumpers.irq': ", "not an ISA interrupt line"},
      {"IRQ jumper word", "board = \"Tervo-16\"\n[jumpers]\nirq = \"on\"\n",
       "bench.toml:3: key 'jumpers.irq': ", "\"on\" is not one of \"off\""},
      {"connector the Tervo-8 lacks", "board = \"Tervo-8\"\n[cable]\nconnectors = [\"P2\"]\n",
       "bench.toml:3: key 'cable.connectors': ", "\"P2\" is not one of \"P1\""},
      {"cable kind", "board = \"Tervo-16\"\n[cable]\nkind = \"ribbon\"\n",
       "bench.toml:3: key 'cable.kind': ", "is not one of \"test-cable\", \"wrap-plug\", \"none\""},
      {"TTL pattern on the Tervo-16", "board = \"Tervo-16\"\n[ttl]\npattern = [1]\n",
       "bench.toml:2: key 'ttl': ", "the Tervo-16 has no TTL inputs"},
      {"TTL value past a byte", "board = \"Tervo-8\"\n[ttl]\npattern = [0x5A, 0x100]\n",
       "bench.toml:3: key 'ttl.pattern': ", "256 is out of range"},
      {"empty TTL pattern", "board = \"Tervo-8\"\n[ttl]\npattern = []\n",
       "bench.toml:3: key 'ttl.pattern': ", "needs at least one value"},
  };
  // The texts are read under error_of's default name, which is why each expected start begins with
  // bench.toml. The checks are EXPECTs, so one failing row does not hide the rows after it.
  expect_refused(cases);
}

// The faults sit on different channels, so a key stored under the wrong channel or in the wrong
// field shows up in the checks below.
TEST(TervoSchema, ReadsEveryTervoKey) {
  // A refusal throws here with the reader's reason, so the checks below run only on a bench that
  // was read.
  const auto config = accepted(R"(
board = "Tervo-8"
[cable]
kind = "wrap-plug"
connectors = ["P1"]
[jumpers]
filters = true
irq = 7
[operator]
follows_filter_prompts = false
follows_irq_prompt = false
[timings]
relay_settle_us = 40
response_us = 250
filter_factor = 4
irq_latency_us = 35
[ttl]
pattern = [0x01, 0x80]
period_ms = 100
[faults]
relay_stuck_on = [3]
relay_dead = [1]
input_dead = [2]
input_stuck_on = [0]
filter_missing = [5]
filter_slow = [{ channel = 6, factor = 12.5 }]
crossed = [[4, 7]]
no_interrupt = true
)",
                               "all.toml");
  // The board is held both as the bench's kind and as the Tervo's model, and one key must set the
  // two alike.
  EXPECT_EQ(config.board(), sim::BoardKind::tervo8);
  const auto& tervo = config.tervo();
  EXPECT_EQ(tervo.model, sim::TervoModel::tervo8);
  EXPECT_EQ(tervo.cable, sim::TervoCable::wrap_plug);
  // A bit mask with P1 as bit 0; both connectors together give 0b11.
  EXPECT_EQ(tervo.connectors, 0b01);
  EXPECT_TRUE(tervo.filters_installed);
  EXPECT_EQ(tervo.irq_jumper, 7);
  // The [operator] keys land in the bench's habits, not in the Tervo's configuration, and the
  // file's follows_irq_prompt is plural in the field.
  EXPECT_FALSE(config.habits.follows_filter_prompts);
  EXPECT_FALSE(config.habits.follows_irq_prompts);
  EXPECT_EQ(tervo.timings.relay_settle_us, 40u);
  EXPECT_EQ(tervo.timings.response_us, 250u);
  // The file gives the integer 4, so a factor need not be written with a decimal point.
  EXPECT_EQ(tervo.timings.filter_factor, 4.0);
  EXPECT_EQ(tervo.timings.irq_latency_us, 35u);
  EXPECT_EQ(tervo.ttl_pattern, (std::vector<std::uint8_t>{0x01, 0x80}));
  EXPECT_EQ(tervo.ttl_period_ms, 100u);
  const auto& f = tervo.faults.channels;
  EXPECT_TRUE(f[3].relay_stuck_on);
  EXPECT_TRUE(f[1].relay_dead);
  EXPECT_TRUE(f[2].input_dead);
  EXPECT_TRUE(f[0].input_stuck_on);
  EXPECT_TRUE(f[5].filter_missing);
  // A slow filter's factor belongs to its channel and leaves the board-wide 4.0 above as it is.
  EXPECT_EQ(f[6].filter_factor, 12.5);
  // A crossing is a swap in the map of inputs: 4 takes from 7 and 7 from 4, while an uncrossed
  // channel such as 5 keeps its own number.
  EXPECT_EQ(tervo.input_from[4], 7);
  EXPECT_EQ(tervo.input_from[7], 4);
  EXPECT_EQ(tervo.input_from[5], 5);
  EXPECT_TRUE(tervo.faults.no_interrupt);
  // Channels 0, 1, 2, 3, 5 and 6 carry a fault, which makes six. The crossed 4 and 7 do not count,
  // as a crossing lives in input_from, and no_interrupt belongs to the whole board. A fault that
  // spilled onto another channel would raise the sum.
  int faulty = 0;
  for (const auto& channel : f) faulty += channel.any();
  EXPECT_EQ(faulty, 6);
}

// Defaults are compared partly with the healthy bench, so those checks follow it when it changes,
// and partly with fixed values, which pin them.
TEST(TervoSchema, LeftOutKeysAreTheHealthyBenchOfTheBoard) {
  const auto sixteen = accepted("board = \"Tervo-16\"\n", "b.toml");
  const auto healthy16 = sim::healthy_tervo16_bench();
  EXPECT_EQ(sixteen.tervo().model, sim::TervoModel::tervo16);
  EXPECT_EQ(sixteen.tervo().input_from, healthy16.tervo().input_from);
  // Without a [cable] table both connectors are plugged in.
  EXPECT_EQ(sixteen.tervo().connectors, 0b11);
  EXPECT_FALSE(sixteen.tervo().irq_jumper);
  EXPECT_TRUE(sixteen.habits.follows_irq_prompts);

  // The default pattern is checked on this board because the Tervo-16 refuses a [ttl] table.
  const auto eight = accepted("board = \"Tervo-8\"\n", "b.toml");
  EXPECT_EQ(eight.tervo().ttl_pattern, sim::healthy_tervo8_bench().tervo().ttl_pattern);
}

// The irq key takes either a line number or the word "off", which ends in the same empty jumper as
// leaving the key out.
TEST(TervoSchema, IrqJumperOffAndCableNone) {
  const auto config = accepted(
      "board = \"Tervo-16\"\n[jumpers]\nirq = \"off\"\n[cable]\nkind = \"none\"\n", "b.toml");
  EXPECT_FALSE(config.tervo().irq_jumper);
  EXPECT_EQ(config.tervo().cable, sim::TervoCable::none);
  // P1 exists on this board, so it is the combination with kind "none" that is refused. The text
  // is looked for anywhere in the message, so the file name and line are not checked here.
  EXPECT_NE(error_of("board = \"Tervo-16\"\n[cable]\nkind = \"none\"\nconnectors = [\"P1\"]\n")
                .find("key 'cable.connectors': there is no cable"),
            std::string::npos);
}

}  // namespace
