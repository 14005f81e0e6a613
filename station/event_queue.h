// SPDX-License-Identifier: GPL-2.0-or-later
// The bench clock's timed events: earliest first, the same time in the order scheduled. Adding,
// cancelling and taking an event allocate nothing once the queue has grown to its working size.
// Most events are scheduled in time order (a board's inputs following its relays, each a fixed
// time later): those queue in a list kept in that order, and only the others go through the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace station {

class EventQueue {
 public:
  using Id = std::uint64_t;  // never 0
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  // A plain function with its context: what a device's own events run, without the cost of a
  // std::function made, moved and destroyed for each.
  struct Call {
    void (*function)(void* context, std::uint32_t argument) = nullptr;
    void* context = nullptr;
    std::uint32_t argument = 0;
  };
  // What take_next hands over: the event's action, to run once.
  class Action {
   public:
    void operator()() {
      if (call_.function) {
        call_.function(call_.context, call_.argument);
      } else {
        action_();
      }
    }

   private:
    friend class EventQueue;
    Call call_;
    std::function<void()> action_;
  };

  // `owner` lets a device cancel all of its events at once (nullptr: none).
  Id add(std::uint64_t at_ns, std::function<void()> action, const void* owner = nullptr);
  // A device's event: inline, as it is scheduled on every relay write.
  Id add(std::uint64_t at_ns, Call call, const void* owner = nullptr) {
    const std::uint32_t slot = claim_slot(owner);
    slots_[slot].call = call;
    return queue(at_ns, slot);
  }
  // An event already taken or cancelled is left alone.
  void cancel(Id id);
  void cancel_owned_by(const void* owner);

  // Time of the earliest event; kNever when there is none.
  std::uint64_t next_ns() const {
    const std::uint64_t heap = heap_.empty() ? kNever : heap_.front().at_ns;
    const std::uint64_t in_order =
        in_order_head_ < in_order_.size() ? in_order_[in_order_head_].at_ns : kNever;
    return heap < in_order ? heap : in_order;
  }
  // Removes the earliest event and hands over its action; only when next_ns() is not kNever.
  Action take_next() {
    std::uint32_t slot;
    if (!in_order_empty() && (heap_.empty() || later(heap_.front(), in_order_[in_order_head_]))) {
      slot = in_order_[in_order_head_].slot;
      pop_in_order();
    } else {
      slot = pop_heap_front();
    }
    Action action;
    action.call_ = slots_[slot].call;
    if (!action.call_.function) action.action_ = std::move(slots_[slot].action);
    release(slot);
    drop_cancelled_top();
    return action;
  }

 private:
  struct Entry {
    std::uint64_t at_ns;
    std::uint64_t order;  // ties in time go in the order scheduled
    std::uint32_t slot;
    std::uint32_t generation;
  };
  struct Slot {
    Call call;
    std::function<void()> action;
    const void* owner = nullptr;
    std::uint32_t generation = 1;
    bool live = false;
  };

  // Ties in time go in the order scheduled.
  static bool later(const Entry& a, const Entry& b) {
    return a.at_ns != b.at_ns ? a.at_ns > b.at_ns : a.order > b.order;
  }
  Id queue(std::uint64_t at_ns, std::uint32_t slot) {
    const std::uint32_t generation = slots_[slot].generation;
    const Entry queued{at_ns, next_order_++, slot, generation};
    if (in_order_empty() || at_ns >= in_order_.back().at_ns) {
      in_order_.push_back(queued);
    } else {
      push_heap(queued);
    }
    return (std::uint64_t{generation} << 32) | slot;
  }
  std::uint32_t claim_slot(const void* owner) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = new_slot();
    }
    slots_[slot].owner = owner;
    slots_[slot].live = true;
    return slot;
  }
  std::uint32_t new_slot();
  void release(std::uint32_t slot) {
    Slot& entry = slots_[slot];
    if (entry.action) entry.action = nullptr;
    entry.call = {};
    entry.owner = nullptr;
    entry.live = false;
    // A generation of 0 would give an id of 0 to slot 0.
    if (++entry.generation == 0) entry.generation = 1;
    free_.push_back(slot);
  }
  void push_heap(const Entry& entry);
  // Takes the heap's front off; returns its slot.
  std::uint32_t pop_heap_front();
  // A cancelled event stays queued until it reaches the front, where it is dropped.
  void drop_cancelled_top() {
    if (cancelled_queued_ != 0) drop_cancelled_fronts();
  }
  void drop_cancelled_fronts();
  bool in_order_empty() const { return in_order_head_ == in_order_.size(); }
  void pop_in_order() {
    if (++in_order_head_ == in_order_.size()) {
      in_order_.clear();
      in_order_head_ = 0;
    } else if (in_order_head_ >= 1024 && in_order_head_ * 2 >= in_order_.size()) {
      compact_in_order();
    }
  }
  void compact_in_order();
  bool live(const Entry& entry) const {
    const Slot& slot = slots_[entry.slot];
    return slot.live && slot.generation == entry.generation;
  }

  std::vector<Entry> heap_;
  // Events later than (or as late as) every one before them, in the order scheduled; the front
  // is in_order_[in_order_head_].
  std::vector<Entry> in_order_;
  std::size_t in_order_head_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::uint64_t next_order_ = 0;
  // Cancelled events still queued: while there are none, no front needs looking at.
  std::size_t cancelled_queued_ = 0;
};

}  // namespace station
