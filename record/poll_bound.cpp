// SPDX-License-Identifier: GPL-2.0-or-later
#include "record/poll_bound.h"

namespace record {

bool PassBound::reached(std::uint64_t now_ns) {
  if (reached_) return true;
  if (surely_not_yet(now_ns)) return false;
  // The passes are looked at first, as when both run out at one ask.
  reach(asks_left() ? "seconds-reached" : "passes-reached");
  return true;
}

void PassBound::reach(const char* reason) {
  reason_ = reason;
  reached_ = true;
  not_before(0, 0);  // and stays reached, however it is asked
}

}  // namespace record
