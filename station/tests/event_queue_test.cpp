// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <utility>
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

// A device streams events a fixed step ahead while the bench takes them, so thousands wait in
// line at once and the line is compacted again and again as it goes; among them ties at the
// back, ties with events long queued, events scheduled nearer (out of order), cancelled ones
// and all of a device's at once. Each take is the earliest, ties in the order scheduled, and no
// cancelled one runs.
TEST(EventQueue, ThousandsQueuedComeOutInOrderWhileTheLineIsCompacted) {
  EventQueue queue;
  std::set<std::pair<std::uint64_t, int>> queued;  // (time, order scheduled)
  std::map<int, EventQueue::Id> ids;
  std::map<int, const void*> owners;
  const int devices[2] = {};
  int ran = -1;
  int scheduled = 0;
  std::uint64_t now = 0, back = 10'000;
  std::mt19937 random(11);
  // One in eight belongs to a device, unless the owner is given.
  const auto add = [&](std::uint64_t at, const void* owner = nullptr) {
    const int index = scheduled++;
    const auto pick = random() % 16;
    if (!owner && pick < 2) owner = &devices[pick];
    ids[index] = queue.add(
        at, [&ran, index] { ran = index; }, owner);
    owners[index] = owner;
    queued.insert({at, index});
  };
  const auto forget = [&](std::set<std::pair<std::uint64_t, int>>::iterator event) {
    ids.erase(event->second);
    owners.erase(event->second);
    return queued.erase(event);
  };
  const auto any_queued = [&] {
    return std::next(queued.begin(), static_cast<std::ptrdiff_t>(random() % queued.size()));
  };
  // False when the queue did not take the one it should have.
  const auto take = [&](int step) {
    const auto [at, index] = *queued.begin();
    EXPECT_EQ(queue.next_ns(), at) << "step " << step;
    queue.take_next()();
    EXPECT_EQ(ran, index) << "step " << step << " at " << at;
    forget(queued.begin());
    now = at;
    return ran == index;
  };
  for (int i = 0; i < 4000; ++i) add(back += 10);
  for (int step = 0; step < 30'000; ++step) {
    if (step % 4000 == 3999) {
      // A device goes, and its events with it, the earliest of all among them.
      const void* gone = &devices[step / 4000 % 2];
      add(now, gone);
      queue.cancel_owned_by(gone);
      for (auto event = queued.begin(); event != queued.end();)
        event = owners.at(event->second) == gone ? forget(event) : std::next(event);
      EXPECT_EQ(queue.next_ns(), queued.empty() ? EventQueue::kNever : queued.begin()->first)
          << "step " << step;
      continue;
    }
    const auto kind = random() % 16;
    if (kind < 7 && !queued.empty()) {
      if (!take(step)) return;
    } else if (kind < 12) {
      add(back += 10);  // in time order
    } else if (kind == 12) {
      add(back);  // a tie at the back
    } else if (kind == 13) {
      add(now + random() % (back - now + 1));  // nearer than the back: out of order
    } else if (kind == 14 && !queued.empty()) {
      add(any_queued()->first);  // a tie with one queued long ago
    } else if (!queued.empty()) {
      const auto victim = any_queued();
      queue.cancel(ids.at(victim->second));
      forget(victim);
    }
  }
  EXPECT_GT(queued.size(), 2000u);  // thousands still queued at the end
  for (int step = 0; !queued.empty(); ++step)
    if (!take(step)) return;
  EXPECT_EQ(queue.next_ns(), EventQueue::kNever);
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
