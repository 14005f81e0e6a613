// SPDX-License-Identifier: GPL-2.0-or-later
// The one place a fault of the database becomes a Result: the line is the caller's, what the work
// gives passes through, and an exception that is no fault of the database is not its to turn.
#include "results/database_result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "results/destination.h"
#include "testing/scratch_folder.h"

namespace {

const auto kLine = [](const results::DatabaseError& error) {
  return std::string("cannot read the results database: ") + error.what();
};

TEST(Guarded, AFaultOfTheDatabaseBecomesTheLineItsCallerWords) {
  testing_support::ScratchFolder scratch;
  const std::string missing = (scratch.path() / "no-folder" / "results.sqlite").string();
  const auto opened = results::guarded(
      [&] {
        return results::open_database({results::Database::Backend::sqlite, missing}, false);
      },
      kLine);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.why().rfind("cannot read the results database: ", 0), 0u) << opened.why();
  EXPECT_FALSE(opened.usage());

  const auto value = results::guarded([] { return 7; }, kLine);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
  // A Result the work gives is passed on as it is, not wrapped.
  const auto refused = results::guarded(
      []() -> station::Result<int> { return station::Failure{"no run has an id beginning 'x'"}; },
      kLine);
  EXPECT_EQ(refused.why(), "no run has an id beginning 'x'");
  bool ran = false;
  EXPECT_TRUE(results::guarded([&] { ran = true; }, kLine));
  EXPECT_TRUE(ran);
  EXPECT_THROW((void)results::guarded([]() -> int { throw std::logic_error("a bug"); }, kLine),
               std::logic_error);
}

}  // namespace
