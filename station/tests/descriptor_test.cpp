// SPDX-License-Identifier: GPL-2.0-or-later
// A descriptor held is closed once, when its holder goes or takes another, and never one it gave
// up or handed on.
#include "station/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Descriptor, ClosesWhatItHoldsOnceAndNothingItGaveUp) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int spare = ::dup(ends[0]);
  ASSERT_GE(spare, 0);
  {
    station::Descriptor read(ends[0]);
    station::Descriptor moved = std::move(read);
    EXPECT_FALSE(read.valid());
    EXPECT_EQ(moved.get(), ends[0]);
    station::Descriptor written(ends[1]);
    EXPECT_EQ(written.release(), ends[1]);
    EXPECT_FALSE(written.valid());
    station::Descriptor replaced(spare);
    replaced = std::move(moved);  // closes the spare
    EXPECT_FALSE(is_open(spare));
    EXPECT_TRUE(is_open(ends[0]));
  }
  EXPECT_FALSE(is_open(ends[0]));
  EXPECT_TRUE(is_open(ends[1])) << "a descriptor given up was closed";
  station::Descriptor last(ends[1]);
  last.reset();
  EXPECT_FALSE(is_open(ends[1]));
  EXPECT_FALSE(last.valid());
}

}  // namespace
