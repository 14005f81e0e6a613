// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using station::EventQueue;

// Events scheduled in time order and out of it, ties among both, some cancelled, some taken
// while others are still being added: each take is the earliest live one, ties in the order
// scheduled (checked against a plain list).
TEST(EventQueue, TakesEventsEarliestFirstAndTiesInTheOrderScheduledWhateverTheMix) {
  struct Live {
    std::uint64_t at_ns;
    int index;  // also the order scheduled
    EventQueue::Id id;
  };
  std::mt19937_64 random(7);
  for (int round = 0; round < 50; ++round) {
    EventQueue queue;
    std::vector<Live> live;
    int ran = -1;
    std::uint64_t now = 0;
    int next_index = 0;
    // False when the queue did not take the one it should have.
    const auto take_one = [&] {
      const auto first =
          std::min_element(live.begin(), live.end(), [](const Live& a, const Live& b) {
            return a.at_ns != b.at_ns ? a.at_ns < b.at_ns : a.index < b.index;
          });
      EXPECT_EQ(queue.next_ns(), first->at_ns) << "round " << round;
      now = first->at_ns;
      queue.take_next()();
      const bool right = ran == first->index;
      EXPECT_TRUE(right) << "round " << round << ": ran " << ran << ", due " << first->index;
      live.erase(first);
      return right;
    };
    for (int step = 0; step < 400; ++step) {
      const auto kind = random() % 10;
      if (kind < 3 && !live.empty()) {
        if (!take_one()) return;
        continue;
      }
      if (kind == 3 && !live.empty()) {
        const auto victim = live.begin() + static_cast<std::ptrdiff_t>(random() % live.size());
        queue.cancel(victim->id);
        live.erase(victim);
        continue;
      }
      // Mostly a fixed time ahead (in order), sometimes nearer (out of order) or a tie.
      std::uint64_t at = now + (kind < 8 ? 300 : random() % 310);
      if (kind == 9 && !live.empty()) at = live[random() % live.size()].at_ns;
      const int index = next_index++;
      live.push_back({at, index, queue.add(at, [&ran, index] { ran = index; })});
    }
    while (!live.empty())
      if (!take_one()) return;
    EXPECT_EQ(queue.next_ns(), EventQueue::kNever);
  }
}

// Plain calls and std::functions alike; the odd names are plain calls.
TEST(EventQueue, InterleavedLateAndEarlyEventsComeOutInTimeOrder) {
  EventQueue queue;
  std::vector<int> taken;
  const struct {
    std::uint64_t at_ns;
    int name;
  } events[] = {{300, 1}, {320, 2}, {20, 3}, {320, 4}, {340, 5}, {40, 6}, {320, 7}, {20, 8}};
  const auto call = [](void* context, std::uint32_t name) {
    static_cast<std::vector<int>*>(context)->push_back(static_cast<int>(name));
  };
  for (const auto& event : events) {
    if (event.name % 2) {
      queue.add(event.at_ns,
                EventQueue::Call{call, &taken, static_cast<std::uint32_t>(event.name)});
    } else {
      queue.add(event.at_ns, [&taken, name = event.name] { taken.push_back(name); });
    }
  }
  while (queue.next_ns() != EventQueue::kNever) queue.take_next()();
  EXPECT_EQ(taken, (std::vector<int>{3, 8, 6, 1, 2, 4, 7, 5}));
}

}  // namespace
