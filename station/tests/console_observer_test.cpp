// SPDX-License-Identifier: GPL-2.0-or-later
// The console's texts reach each observer that wants them: every text, or those that begin as
// it asked, however the others narrow theirs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/platform.h"
#include "station/tests/station_fixture.h"

namespace {

using station_test::StationFixture;

class Listener : public station::ConsoleObserver {
 public:
  void text_written(std::string_view text) override { texts.emplace_back(text); }
  void narrow(station::Station& pc, std::string_view firsts) {
    want_texts_beginning(firsts);
    pc.texts_wanted_changed();
  }
  void widen(station::Station& pc) {
    want_every_text();
    pc.texts_wanted_changed();
  }
  std::vector<std::string> texts;
};

void write_texts() {
  station::puts("");
  station::printf("base1 pass\r\n");
  station::printf("calculated\r\n");
  station::printf("portA:00\r\n");
}

TEST(ConsoleObserver, EachIsToldTheTextsItWantsWhateverTheOthersNarrow) {
  StationFixture f;
  Listener narrowed, every, other;
  f.pc.add_observer(&narrowed);
  f.pc.add_observer(&every);
  f.pc.add_observer(&other);
  narrowed.narrow(f.pc, "bc");
  other.narrow(f.pc, "p");
  write_texts();
  const std::vector<std::string> all = every.texts;
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(narrowed.texts, (std::vector<std::string>{all[1], all[2]}));
  EXPECT_EQ(other.texts, (std::vector<std::string>{all[3]}));

  // Widened again, or the one that wanted every text gone: each still gets what it wants.
  narrowed.texts.clear();
  other.texts.clear();
  narrowed.widen(f.pc);
  f.pc.remove_observer(&every);
  write_texts();
  EXPECT_EQ(narrowed.texts, all);
  EXPECT_EQ(other.texts, (std::vector<std::string>{all[3]}));

  // Only narrowed ones left: the texts none wants reach none.
  narrowed.texts.clear();
  other.texts.clear();
  narrowed.narrow(f.pc, "c");
  write_texts();
  EXPECT_EQ(narrowed.texts, (std::vector<std::string>{all[2]}));
  EXPECT_EQ(other.texts, (std::vector<std::string>{all[3]}));
  f.pc.remove_observer(&narrowed);
  f.pc.remove_observer(&other);
}

}  // namespace
