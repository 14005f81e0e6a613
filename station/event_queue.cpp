// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/event_queue.h"

#include <algorithm>

namespace station {
namespace {

// std::push_heap keeps the greatest on top; the earliest must be.
struct Later {
  template <typename Entry>
  bool operator()(const Entry& a, const Entry& b) const {
    return a.at_ns != b.at_ns ? a.at_ns > b.at_ns : a.order > b.order;
  }
};

}  // namespace

std::uint32_t EventQueue::claim_slot(const void* owner) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  slots_[slot].owner = owner;
  slots_[slot].live = true;
  return slot;
}

EventQueue::Id EventQueue::queue(std::uint64_t at_ns, std::uint32_t slot) {
  const std::uint32_t generation = slots_[slot].generation;
  const Entry queued{at_ns, next_order_++, slot, generation};
  if (line_empty() || at_ns >= line_.back().at_ns) {
    line_.push_back(queued);
  } else {
    heap_.push_back(queued);
    std::push_heap(heap_.begin(), heap_.end(), Later{});
  }
  return (std::uint64_t{generation} << 32) | slot;
}

EventQueue::Id EventQueue::add(std::uint64_t at_ns, std::function<void()> action,
                               const void* owner) {
  const std::uint32_t slot = claim_slot(owner);
  slots_[slot].action = std::move(action);
  return queue(at_ns, slot);
}

EventQueue::Id EventQueue::add(std::uint64_t at_ns, Call call, const void* owner) {
  const std::uint32_t slot = claim_slot(owner);
  slots_[slot].call = call;
  return queue(at_ns, slot);
}

void EventQueue::release(std::uint32_t slot) {
  Slot& entry = slots_[slot];
  if (entry.action) entry.action = nullptr;
  entry.call = {};
  entry.owner = nullptr;
  entry.live = false;
  // A generation of 0 would give an id of 0 to slot 0.
  if (++entry.generation == 0) entry.generation = 1;
  free_.push_back(slot);
}

void EventQueue::cancel(Id id) {
  const auto slot = static_cast<std::uint32_t>(id & 0xFFFFFFFFu);
  const auto generation = static_cast<std::uint32_t>(id >> 32);
  if (slot >= slots_.size() || !slots_[slot].live || slots_[slot].generation != generation) return;
  release(slot);
  ++cancelled_queued_;
  drop_cancelled_top();
}

void EventQueue::cancel_owned_by(const void* owner) {
  if (!owner) return;
  for (std::uint32_t slot = 0; slot < slots_.size(); ++slot)
    if (slots_[slot].live && slots_[slot].owner == owner) {
      release(slot);
      ++cancelled_queued_;
    }
  drop_cancelled_top();
}

void EventQueue::pop_line() {
  if (++line_head_ == line_.size()) {
    line_.clear();
    line_head_ = 0;
  } else if (line_head_ >= 1024 && line_head_ * 2 >= line_.size()) {
    // What was taken goes once it is the bigger part, so the line stays near its working size.
    line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(line_head_));
    line_head_ = 0;
  }
}

EventQueue::Action EventQueue::take_next() {
  std::uint32_t slot;
  if (!line_empty() && (heap_.empty() || Later{}(heap_.front(), line_[line_head_]))) {
    slot = line_[line_head_].slot;
    pop_line();
  } else {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    slot = heap_.back().slot;
    heap_.pop_back();
  }
  Action action;
  action.call_ = slots_[slot].call;
  if (!action.call_.function) action.action_ = std::move(slots_[slot].action);
  release(slot);
  drop_cancelled_top();
  return action;
}

void EventQueue::drop_cancelled_top() {
  if (cancelled_queued_ == 0) return;  // every queued event is live, the fronts too
  while (!line_empty() && !live(line_[line_head_])) {
    pop_line();
    --cancelled_queued_;
  }
  while (!heap_.empty() && !live(heap_.front())) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    heap_.pop_back();
    --cancelled_queued_;
  }
}

}  // namespace station
