// SPDX-License-Identifier: GPL-2.0-or-later
// The bench panel: what a person standing at the simulated bench would see.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/bench.h"

namespace sim {

std::vector<std::string> Bench::panel_lines() const {
  std::vector<std::string> lines;
  char text[64];
  // The clock counts nanoseconds: 1500000000 becomes 1.5 and prints as "t=1.500 s". snprintf
  // bounds the text to the buffer.
  const double seconds = static_cast<double>(station_.clock().now_ns()) / 1e9;
  std::snprintf(text, sizeof text, "SIMULATED BENCH  t=%.3f s", seconds);
  lines.emplace_back(text);
  lines.insert(lines.end(), notice_.begin(), notice_.end());
  lines.emplace_back();

  if (board_) {
    // The board gets the interrupt controller as well, so its panel can depend on the state of
    // both.
    const auto board = board_->panel_lines(station_.pic());
    lines.insert(lines.end(), board.begin(), board.end());
  } else {
    lines.emplace_back("Board    none fitted");
    lines.emplace_back("Slot     300-307 empty:");
    lines.emplace_back("         every read is FF");
  }

  if (operator_) {
    lines.emplace_back();
    const auto& habits = config_.habits;
    // A habit is shown only when it is switched off; an operator who follows both prompts adds no
    // line here.
    if (!habits.follows_filter_prompts) lines.emplace_back("Operator ignores FLT prompts");
    if (!habits.follows_irq_prompts) lines.emplace_back("Operator ignores IRQ prompt");
    const auto& done = operator_->actions();
    // Only the newest action is shown; before the first one, back() would have nothing to return,
    // hence the test.
    if (!done.empty()) lines.push_back("Operator last: " + done.back());
  }
  return lines;
}

}  // namespace sim
