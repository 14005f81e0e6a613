// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "sim/bench.h"
#include "sim/bench_file.h"
#include "station/platform.h"
#include "station/station.h"

namespace {

// Looks for part anywhere inside a single line; text that the panel breaks over two lines is not
// found.
bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

struct PanelFixture {
  explicit PanelFixture(const sim::BenchConfig& config)
      : pc({}, std::make_unique<station::ScriptKeySource>()), scope(pc), bench(config, pc) {}
  // Members are built in the order declared and destroyed in reverse. scope and bench are both
  // given pc, so pc must stay first.
  station::Station pc;
  station::StationScope scope;
  sim::Bench bench;
};

TEST(BenchPanel, ANoticeStandsUnderTheTitle) {
  PanelFixture f(sim::healthy_quarn16_bench());
  f.bench.set_notice({"! not a relaytest16 board:", "  it tests Tervo-16, Tervo-8"});
  const auto lines = f.bench.panel_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "! not a relaytest16 board:");
  EXPECT_EQ(lines[2], "  it tests Tervo-16, Tervo-8");
  EXPECT_EQ(lines[3], "");
  EXPECT_TRUE(has_line(lines, "Quarn-16"));
}

TEST(BenchPanel, ShowsTheBoardItsWiringAndItsLampsAsTheyAreNow) {
  PanelFixture f(sim::healthy_tervo16_bench());
  auto before = f.bench.panel_lines();
  EXPECT_TRUE(has_line(before, "Tervo-16"));
  EXPECT_TRUE(has_line(before, "test cable P1 P2"));
  EXPECT_TRUE(has_line(before, "Relays   ................"));

  // 0x81 sets bits 0 and 7. The panel draws bit 0 at the right end, so the stars stand in the last
  // place and seven places to its left.
  station::outportb(0x300, 0x81);
  station::delay(10);  // the inputs follow
  auto after = f.bench.panel_lines();
  EXPECT_TRUE(has_line(after, "Relays   ........*......*"));
  EXPECT_TRUE(has_line(after, "Inputs   ........*......*"));
  EXPECT_TRUE(has_line(after, "Faults   none"));
}

// The board's kind is read from its settings alone, so the bench, its panel and the check of
// which programs test the board cannot tell three different stories.
TEST(BenchPanel, TheBoardIsTheOneItsSettingsDescribe) {
  auto config = sim::healthy_tervo16_bench();
  // Only the model changes; board() has to follow from it with no second field to keep in step.
  config.tervo().model = sim::TervoModel::tervo8;
  EXPECT_EQ(config.board(), sim::BoardKind::tervo8);
  PanelFixture f(config);
  EXPECT_TRUE(has_line(f.bench.panel_lines(), "Board    Tervo-8 at 300"));
  EXPECT_EQ(station::inportb(0x305), 0xFF) << "the Tervo-8 has no second input bank";

  // Replacing the settings with those of the other board is enough to change the kind.
  config.settings = sim::QuarnConfig{};
  EXPECT_EQ(config.board(), sim::BoardKind::quarn16);
}

TEST(BenchPanel, NamesTheFaultsOfTheBench) {
  auto read = sim::load_bench_file(std::string(BENCH_DIR) + "/tervo16-relay3-stuck-on.toml");
  // The result is dereferenced next, so a failed load must end the test with its reason.
  ASSERT_TRUE(read) << read.why();
  PanelFixture f(*read);
  auto lines = f.bench.panel_lines();
  EXPECT_TRUE(has_line(lines, "Faults"));
  EXPECT_TRUE(has_line(lines, "relay stuck on: 3"));
}

}  // namespace
