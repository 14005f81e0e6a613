// SPDX-License-Identifier: GPL-2.0-or-later
// The bench clock's armed timers, earliest first, ties in time in the order armed. Each timer
// carries its own place in the queue, so arming, cancelling and taking one allocate nothing once
// the queue has grown, and a cancelled timer leaves the queue where it stands. Only timers are
// queued, a few dozen at most (a device with many moments on their way, a delay line, keeps them
// itself behind one timer), and most are armed for a moment later than every one queued (a delay
// line's next level, a signal's next change): a list in time order takes those at its back, and
// the earliest from its front, without a search either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace station {

class EventQueue {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint32_t kNotQueued = std::numeric_limits<std::uint32_t>::max();

  // What the queue keeps of an armed timer, inside the timer itself.
  struct Entry {
    std::uint64_t due_ns = 0;
    std::uint64_t order = 0;  // ties in time go in this order
    std::uint32_t position = kNotQueued;
    std::function<void()> expired;  // run by the clock when the entry is taken
    bool queued() const { return position != kNotQueued; }
  };

  // `entry` is not queued.
  void add(Entry& entry) {
    const auto last = static_cast<std::uint32_t>(entries_.size());
    if (last != first_ && earlier(entry, *entries_.back())) return add_earlier(entry);
    entry.position = last;
    entries_.push_back(&entry);
    if (last == first_) next_ns_ = entry.due_ns;
  }
  // `entry` is queued.
  void remove(Entry& entry);
  // Takes the earliest entry out; only when next_ns() is not kNever.
  Entry& take_next() {
    Entry& first = *entries_[first_];
    first.position = kNotQueued;
    if (++first_ == entries_.size()) {
      entries_.clear();
      first_ = 0;
      next_ns_ = kNever;
    } else {
      next_ns_ = entries_[first_]->due_ns;
      if (first_ >= kTakenKept && first_ * 2 >= entries_.size()) drop_taken();
    }
    return first;
  }
  // Time of the earliest entry; kNever when there is none. Kept, not looked up: every port
  // access asks.
  std::uint64_t next_ns() const { return next_ns_; }
  std::size_t size() const { return entries_.size() - first_; }

 private:
  // Taken entries stay at the front until there are this many and they are the bigger part.
  static constexpr std::uint32_t kTakenKept = 64;
  static bool earlier(const Entry& a, const Entry& b) {
    return a.due_ns != b.due_ns ? a.due_ns < b.due_ns : a.order < b.order;
  }
  void put(std::uint32_t position, Entry* entry) {
    entries_[position] = entry;
    entry->position = position;
  }
  // An entry due before the last one queued goes in among the others.
  void add_earlier(Entry& entry);
  void drop_taken();

  // The queued entries, earliest first, from entries_[first_] on.
  std::vector<Entry*> entries_;
  std::uint32_t first_ = 0;
  std::uint64_t next_ns_ = kNever;
};

}  // namespace station
