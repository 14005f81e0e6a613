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
  void count(station::Station& pc, std::string_view prefix) {
    count_texts_beginning(prefix, prefix.empty() ? nullptr : &counted);
    pc.texts_wanted_changed();
  }
  std::uint64_t counted = 0;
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

// A text an observer has the station count is counted and not told to it, whether the observer
// is the only one that wants such texts or not, whether the text is compared in words (32 to 40
// bytes) or not; the texts that only begin alike, and every text for the others, are told.
TEST(ConsoleObserver, ACountedTextIsCountedNotToldAndTheOthersStillSeeIt) {
  const std::string header = "base1   base3   base5   base6   base7";  // in words
  for (const std::string& prefix : {header, std::string("base1"), header + " and more bytes"}) {
    SCOPED_TRACE(prefix);
    for (const bool with_other : {false, true}) {
      StationFixture f;
      Listener counter, other;
      f.pc.add_observer(&counter);
      counter.narrow(f.pc, "bc");
      counter.count(f.pc, prefix);
      if (with_other) f.pc.add_observer(&other);
      for (int pass = 0; pass < 3; ++pass) {
        station::printf("%s\r\n", prefix.c_str());
        station::printf("portA:00\r\n");
      }
      station::printf("%s\r\n", prefix.substr(0, prefix.size() - 1).c_str());  // one byte short
      station::printf("base+7 doesn't indicate COS\r\n");
      EXPECT_EQ(counter.counted, 3u);
      EXPECT_EQ(counter.texts,
                (std::vector<std::string>{prefix.substr(0, prefix.size() - 1) + "\r\n",
                                          "base+7 doesn't indicate COS\r\n"}));
      if (with_other) {
        EXPECT_EQ(other.texts.size(), 8u);
      }

      // Counting stopped, the headers are told again.
      counter.texts.clear();
      counter.count(f.pc, {});
      station::printf("%s\r\n", prefix.c_str());
      EXPECT_EQ(counter.counted, 3u);
      EXPECT_EQ(counter.texts, (std::vector<std::string>{prefix + "\r\n"}));
      f.pc.remove_observer(&counter);
      if (with_other) f.pc.remove_observer(&other);
    }
  }
}

}  // namespace
