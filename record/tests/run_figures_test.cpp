// SPDX-License-Identifier: GPL-2.0-or-later
// cospoll's tally chart drawn to its scale (the check of the most failures reaches the top), and
// --passes and --seconds ending the poll loop exactly at their bound.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "kinds/page.h"
#include "record/poll_bound.h"

namespace {

// The last point of each check's line: where its failures so far end.
std::vector<std::pair<double, double>> line_ends(const std::string& svg) {
  static const std::regex line(R"re(points="[^"]* ([-\d.]+),([-\d.]+)")re");
  std::vector<std::pair<double, double>> ends;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
       ++it)
    ends.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return ends;
}

// The plot is 200 high from y = 14 and 492 wide from x = 52.
TEST(CosTallyChart, TheCheckOfTheMostFailuresReachesTheTopAndTheOthersTheirShare) {
  kinds::CosPoll test;
  test.passes = 1000;
  test.tally_bin_passes = 100;
  test.tally_bins.assign(10, {0, 0, 0, 0});
  test.tally_bins[2] = {0, 30, 10, 0};
  test.tally_bins[7] = {0, 10, 0, 0};
  test.checks[1].failures = 40;
  test.checks[2].failures = 10;
  const std::string svg = kinds::cos_tally_svg(test);
  const auto ends = line_ends(svg);
  ASSERT_EQ(ends.size(), 4u) << svg;
  for (const auto& [x, y] : ends) EXPECT_DOUBLE_EQ(x, 544.0);
  EXPECT_DOUBLE_EQ(ends[0].second, 214.0);  // check 1: none, on the axis
  EXPECT_DOUBLE_EQ(ends[1].second, 14.0);   // check 2: 40 of 40, the top
  EXPECT_DOUBLE_EQ(ends[2].second, 164.0);  // check 3: 10 of 40
  EXPECT_DOUBLE_EQ(ends[3].second, 214.0);
  // Check 2's 30 at pass 200 are three quarters of the way up.
  EXPECT_NE(svg.find(" 150.4,214.0 150.4,64.0 "), std::string::npos) << svg;
  EXPECT_NE(svg.find("text-anchor=\"end\">40</text>"), std::string::npos);
}

// The loop asks once before its first pass and once after each: with --passes=3 the fourth
// question ends it; with --seconds the first question at or after the bound does. The station asks
// surely_not_yet first and reached() only when that says no; a bound wrapped by another (a replay's
// watch) is asked reached() alone; either way, or the two mixed, the answers are the same.
enum class Asked { directly, as_the_station_asks, by_turns };

class PassBoundAsked : public testing::TestWithParam<Asked> {
 protected:
  bool reached(record::PassBound& bound, std::uint64_t now_ns) {
    const bool station = GetParam() == Asked::as_the_station_asks ||
                         (GetParam() == Asked::by_turns && asks_++ % 2 == 0);
    if (station) return !bound.surely_not_yet(now_ns) && bound.reached(now_ns);
    return bound.reached(now_ns);
  }
  int asks_ = 0;
};

TEST_P(PassBoundAsked, EndsAtTheBoundItselfNotAPassLater) {
  record::PassBound passes(3, std::nullopt);
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(reached(passes, 0)) << pass;
  EXPECT_TRUE(reached(passes, 0));
  EXPECT_EQ(passes.reason(), "passes-reached");
  EXPECT_TRUE(reached(passes, 0));  // and stays ended
  EXPECT_TRUE(reached(passes, 0));

  record::PassBound seconds(std::nullopt, 2'000'000'000);
  EXPECT_FALSE(reached(seconds, 0));
  EXPECT_FALSE(reached(seconds, 1'999'999'999));
  EXPECT_EQ(seconds.reason(), "");
  EXPECT_TRUE(reached(seconds, 2'000'000'000));
  EXPECT_EQ(seconds.reason(), "seconds-reached");
  EXPECT_TRUE(reached(seconds, 0));

  record::PassBound none(0, std::nullopt);  // no pass at all
  EXPECT_TRUE(reached(none, 0));

  record::PassBound both(1, 5);
  EXPECT_FALSE(reached(both, 4));
  EXPECT_TRUE(reached(both, 5));
  EXPECT_EQ(both.reason(), "passes-reached");  // both at once: the passes named

  record::PassBound time_first(10, 5);
  EXPECT_FALSE(reached(time_first, 4));
  EXPECT_TRUE(reached(time_first, 5));
  EXPECT_EQ(time_first.reason(), "seconds-reached");
}

INSTANTIATE_TEST_SUITE_P(Ways, PassBoundAsked,
                         testing::Values(Asked::directly, Asked::as_the_station_asks,
                                         Asked::by_turns));

}  // namespace
