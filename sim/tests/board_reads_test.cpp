// SPDX-License-Identifier: GPL-2.0-or-later
// What the bench counts of the reads of the board's ports: the board's registers and the open bus
// around them alike, and whether any read was more than FF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/bench.h"
#include "sim/bench_file.h"
#include "station/platform.h"
#include "station/station.h"

namespace {

struct BenchFixture {
  explicit BenchFixture(const sim::BenchConfig& config)
      : pc({}, std::make_unique<station::ScriptKeySource>()), scope(pc), bench(config, pc) {}
  station::Station pc;
  station::StationScope scope;
  sim::Bench bench;
};

TEST(BoardReads, CountTheRegistersAndTheOpenBusBetweenThemButNoOtherPort) {
  BenchFixture f(sim::healthy_tervo16_bench());
  EXPECT_EQ(f.bench.board_reads().reads, 0u);
  // Base+0 and base+4 are write-only, base+3, +6 and +7 are no register of the Tervo-16.
  for (std::uint16_t port : {0x300, 0x303, 0x304, 0x306, 0x307}) station::inportb(port);
  station::inportb(0x21);   // the interrupt controller's mask: not the board's
  station::inportb(0x308);  // past the slot
  EXPECT_EQ(f.bench.board_reads().reads, 5u);
  EXPECT_TRUE(f.bench.board_reads().only_open_bus());

  EXPECT_EQ(station::inportb(0x301), 0x00);  // the inputs, with every relay off
  EXPECT_EQ(f.bench.board_reads().reads, 6u);
  EXPECT_TRUE(f.bench.board_reads().answered);
  station::inportb(0x300);
  EXPECT_TRUE(f.bench.board_reads().answered) << "one answer is enough for the run";
}

// Until the board answers the slot stands in front of it and passes everything on; from its first
// answer the bus holds the board's registers again and the open bus between them, as without the
// slot, so the count costs the poll loops nothing.
TEST(BoardReads, TheSlotStepsAsideAtTheFirstAnswer) {
  BenchFixture f(sim::healthy_tervo16_bench());
  station::PortBus& bus = f.pc.ports();
  station::PortDevice* board = f.bench.board();
  EXPECT_NE(bus.device_at(0x301), board);
  station::outportb(0x300, 0x01);  // relay 0, through the slot
  station::delay(10);
  EXPECT_EQ(f.bench.tervo()->relays(), 0x0001);
  EXPECT_EQ(station::inportb(0x303), 0xFF);  // no register there: not yet an answer
  EXPECT_NE(bus.device_at(0x301), board);
  EXPECT_EQ(station::inportb(0x301), 0x01);
  for (std::uint16_t port : {0x300, 0x301, 0x302, 0x304, 0x305})
    EXPECT_EQ(bus.device_at(port), board) << port;
  for (std::uint16_t port : {0x303, 0x306, 0x307}) EXPECT_EQ(bus.device_at(port), nullptr) << port;
  EXPECT_EQ(f.bench.board_reads().reads, 2u);
  EXPECT_TRUE(f.bench.board_reads().answered);
}

TEST(BoardReads, AQuarnBoardsStatusRegisterAnswers) {
  BenchFixture f(sim::healthy_quarn16_bench());
  EXPECT_EQ(station::inportb(0x307), 0x00);
  EXPECT_EQ(f.bench.board_reads().reads, 1u);
  EXPECT_TRUE(f.bench.board_reads().answered);
}

// The slot is the PC's, not the board's: a board set to another base address leaves it empty.
TEST(BoardReads, ABoardAtAnotherBaseLeavesTheSlotReadingFF) {
  auto config = sim::healthy_tervo16_bench();
  config.tervo().base = 0x310;
  BenchFixture f(config);
  for (std::uint16_t port = 0x300; port <= 0x307; ++port) EXPECT_EQ(station::inportb(port), 0xFF);
  EXPECT_EQ(f.bench.board_reads().reads, 8u);
  EXPECT_TRUE(f.bench.board_reads().only_open_bus());
}

TEST(BoardReads, AnEmptySlotReadsFFEverywhereAndItsPanelSaysSo) {
  const auto read = sim::parse_bench_text("board = \"none\"\n", "bench.toml");
  ASSERT_TRUE(read) << read.why();
  const sim::BenchConfig& config = *read;
  EXPECT_EQ(config.board(), sim::BoardKind::none);
  BenchFixture f(config);
  EXPECT_EQ(f.bench.board(), nullptr);
  for (std::uint16_t port = 0x300; port <= 0x307; ++port) {
    station::outportb(port, 0x00);
    EXPECT_EQ(station::inportb(port), 0xFF) << port;
  }
  EXPECT_EQ(f.bench.board_reads().reads, 8u);
  EXPECT_TRUE(f.bench.board_reads().only_open_bus());
  const auto lines = f.bench.panel_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Board    none fitted"), lines.end());
  for (const auto& line : lines) EXPECT_LE(line.size(), 30u) << line;
}

}  // namespace
