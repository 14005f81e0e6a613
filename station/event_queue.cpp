// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/event_queue.h"

namespace station {

// Covers the queue's slower changes: inserting ahead of the back, removing from the middle and
// discarding slots already taken. Each leaves every queued entry's position equal to its index,
// which lets remove start at the entry without a search.
void EventQueue::add_earlier(Entry& entry) {
  auto place = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(&entry);
  // Stops at first_, because the slots below it belong to taken entries.
  for (; place > first_ && earlier(entry, *entries_[place - 1]); --place)
    put(place, entries_[place - 1]);
  put(place, &entry);
  if (place == first_) next_ns_ = entry.due_ns;
}

void EventQueue::remove(Entry& entry) {
  const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
  for (std::uint32_t place = entry.position; place < last; ++place) put(place, entries_[place + 1]);
  entries_.pop_back();
  entry.position = kNotQueued;
  if (first_ == entries_.size()) {
    entries_.clear();
    first_ = 0;
  }
  next_ns_ = first_ < entries_.size() ? entries_[first_]->due_ns : kNever;
}

void EventQueue::drop_taken() {
  entries_.erase(entries_.begin(), entries_.begin() + first_);
  first_ = 0;
  for (std::uint32_t place = 0; place < entries_.size(); ++place) entries_[place]->position = place;
}

}  // namespace station
