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

std::uint32_t EventQueue::new_slot() {
  const auto slot = static_cast<std::uint32_t>(slots_.size());
  slots_.emplace_back();
  return slot;
}

void EventQueue::push_heap(const Entry& entry) {
  heap_.push_back(entry);
  std::push_heap(heap_.begin(), heap_.end(), Later{});
}

std::uint32_t EventQueue::pop_heap_front() {
  std::pop_heap(heap_.begin(), heap_.end(), Later{});
  const std::uint32_t slot = heap_.back().slot;
  heap_.pop_back();
  return slot;
}

EventQueue::Id EventQueue::add(std::uint64_t at_ns, std::function<void()> action,
                               const void* owner) {
  const std::uint32_t slot = claim_slot(owner);
  slots_[slot].action = std::move(action);
  return queue(at_ns, slot);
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

void EventQueue::compact_in_order() {
  // What was taken goes once it is the bigger part, so the list stays near its working size.
  in_order_.erase(in_order_.begin(),
                  in_order_.begin() + static_cast<std::ptrdiff_t>(in_order_head_));
  in_order_head_ = 0;
}

void EventQueue::drop_cancelled_fronts() {
  while (!in_order_empty() && !live(in_order_[in_order_head_])) {
    pop_in_order();
    --cancelled_queued_;
  }
  while (!heap_.empty() && !live(heap_.front())) {
    pop_heap_front();
    --cancelled_queued_;
  }
}

}  // namespace station
