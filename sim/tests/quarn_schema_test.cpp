// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "sim/bench_file.h"
#include "sim/tests/refused_bench_texts.h"

namespace {

using bench_texts::accepted;
using bench_texts::expect_refused;
using bench_texts::Refused;

TEST(QuarnSchema, RefusesBadFilesWithOneLineNamingFileLineAndKey) {
  const Refused cases[] = {
      {"latch bit past the port", "board = \"Quarn-16\"\n[faults.port_b]\nlatch_misses = [8]\n",
       "bench.toml:3: key 'faults.port_b.latch_misses': ",
       "8 is out of range (a bit number, 0 to 7)"},
      {"typo in a port fault", "board = \"Quarn-16\"\n[faults.port_a]\nstatus_never_set = true\n",
       "bench.toml:3: key 'faults.port_a.status_never_set': ", "unknown key"},
      {"fewest bits above most",
       "board = \"Quarn-16\"\n[quarn.activity]\nmin_bits = 5\nmax_bits = 2\n",
       "bench.toml:4: key 'quarn.activity.max_bits': ", "is below min_bits"},
      {"input byte out of range", "board = \"Quarn-16\"\n[quarn]\ninputs_b = 300\n",
       "bench.toml:3: key 'quarn.inputs_b': ", "300 is out of range"},
  };
  expect_refused(cases);
}

TEST(QuarnSchema, ReadsEveryQuarnKey) {
  // The two ports and the activity numbers get different values, so a key stored in the wrong
  // place shows up below.
  const auto config = accepted(R"(
board = "Quarn-16"
[quarn]
inputs_a = 0x0F
inputs_b = 0xF0
[quarn.activity]
mean_interval_ms = 40
min_bits = 2
max_bits = 6
seed = 99
between_polls = false
[faults]
glitch_interval_ms = 70
[faults.port_a]
latch_misses = [0, 7]
glitches = [3]
[faults.port_b]
status_never_sets = true
)",
                               "quarn.toml");
  EXPECT_EQ(config.board(), sim::BoardKind::quarn16);
  const auto& q = config.quarn();
  EXPECT_EQ(q.initial_inputs, (std::array<std::uint8_t, 2>{0x0F, 0xF0}));
  EXPECT_EQ(q.activity.mean_interval_ms, 40u);
  EXPECT_EQ(q.activity.min_bits, 2);
  EXPECT_EQ(q.activity.max_bits, 6);
  EXPECT_EQ(q.activity.seed, 99u);
  EXPECT_FALSE(q.activity.between_polls);
  EXPECT_EQ(q.faults.glitch_interval_ms, 70u);
  // A list of bit numbers becomes a mask: [0, 7] gives 0x01 | 0x80 = 0x81, and [3] gives 1 << 3 =
  // 0x08.
  EXPECT_EQ(q.faults.ports[0].latch_misses, 0x81);
  EXPECT_EQ(q.faults.ports[0].glitches, 0x08);
  // Set for port_b alone, so it must stay off here.
  EXPECT_FALSE(q.faults.ports[0].status_never_sets);
  EXPECT_TRUE(q.faults.ports[1].status_never_sets);
  // port_b lists no latch faults, and a list left out means no bits.
  EXPECT_EQ(q.faults.ports[1].latch_misses, 0);
}

}  // namespace
