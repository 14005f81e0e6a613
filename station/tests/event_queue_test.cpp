// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using station::EventQueue;

// Entries armed in time order and out of it, ties among both, some cancelled, some armed again
// for another moment while queued (cancelled and added), some taken while others are still being
// added: each take is the earliest queued, ties in the order armed, checked against a plain set.
// A pool of a few entries keeps the queue shallow as the bench's is; a pool of thousands makes it
// deep.
TEST(EventQueue, TakesEntriesEarliestFirstAndTiesInTheOrderArmedWhateverTheMix) {
  for (const std::size_t pool_size : {std::size_t{3}, std::size_t{17}, std::size_t{3000}}) {
    SCOPED_TRACE(pool_size);
    std::mt19937_64 random(7);
    EventQueue queue;
    std::deque<EventQueue::Entry> pool(pool_size);
    std::set<std::pair<std::pair<std::uint64_t, std::uint64_t>, EventQueue::Entry*>> queued;
    std::uint64_t now = 0, order = 0;
    const auto unqueue = [&](EventQueue::Entry& entry) {
      queued.erase({{entry.due_ns, entry.order}, &entry});
    };
    // False when the queue did not take the one it should have.
    const auto take = [&](int step) {
      const auto [when, expected] = *queued.begin();
      EXPECT_EQ(queue.next_ns(), when.first) << "step " << step;
      EventQueue::Entry& taken = queue.take_next();
      EXPECT_EQ(&taken, expected) << "step " << step << " at " << when.first;
      EXPECT_FALSE(taken.queued());
      queued.erase(queued.begin());
      now = when.first;
      return &taken == expected;
    };
    for (int step = 0; step < 40'000; ++step) {
      const auto kind = random() % 16;
      EventQueue::Entry& entry = pool[random() % pool.size()];
      if (kind < 6 && !queued.empty()) {
        if (!take(step)) return;
      } else if (kind < 8 && entry.queued()) {
        queue.remove(entry);
        EXPECT_FALSE(entry.queued());
        unqueue(entry);
      } else {
        if (entry.queued()) {  // armed again: moved
          queue.remove(entry);
          unqueue(entry);
        }
        // Mostly a fixed time ahead (in order), sometimes nearer (out of order) or a tie.
        std::uint64_t at = now + (kind < 13 ? 300 : random() % 310);
        if (kind == 15 && !queued.empty()) at = queued.rbegin()->first.first;
        entry.due_ns = at;
        entry.order = order++;
        queue.add(entry);
        EXPECT_TRUE(entry.queued());
        queued.insert({{at, entry.order}, &entry});
      }
      ASSERT_EQ(queue.size(), queued.size());
      ASSERT_EQ(queue.next_ns(), queued.empty() ? EventQueue::kNever : queued.begin()->first.first);
    }
    while (!queued.empty())
      if (!take(-1)) return;
    EXPECT_EQ(queue.next_ns(), EventQueue::kNever);
  }
}

TEST(EventQueue, InterleavedLateAndEarlyEntriesComeOutInTimeOrder) {
  EventQueue queue;
  const struct {
    std::uint64_t at_ns;
    int name;
  } moments[] = {{300, 1}, {320, 2}, {20, 3}, {320, 4}, {340, 5}, {40, 6}, {320, 7}, {20, 8}};
  std::deque<EventQueue::Entry> entries;
  std::vector<int> taken;
  std::uint64_t order = 0;
  for (const auto& moment : moments) {
    auto& entry = entries.emplace_back();
    entry.due_ns = moment.at_ns;
    entry.order = order++;
    entry.expired = [&taken, name = moment.name] { taken.push_back(name); };
    queue.add(entry);
  }
  while (queue.next_ns() != EventQueue::kNever) queue.take_next().expired();
  EXPECT_EQ(taken, (std::vector<int>{3, 8, 6, 1, 2, 4, 7, 5}));
}

}  // namespace
