// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/simulated_operator.h"

#include "relay/prompts.h"
#include "sim/tervo_board.h"

namespace sim {
namespace {

using relay::prompts::BenchAction;

// The words that actions() lists for an action. A value outside the enum gives an empty view.
std::string_view name_of(BenchAction action) {
  switch (action) {
    case BenchAction::filters_out:
      return "filters out";
    case BenchAction::filters_in:
      return "filters in";
    case BenchAction::irq_jumper_on_5:
      return "IRQ jumper on 5";
  }
  return {};
}

}  // namespace

SimulatedOperator::SimulatedOperator(OperatorHabits habits, TervoBoard& board)
    : habits_(habits), board_(board) {}

// Only prepares the action: the board stays as it is until key_wait(). A prompt must lie whole
// within one `text` to be found, and the first match in table order ends the search.
void SimulatedOperator::text_written(std::string_view text) {
  for (const auto& prompt : relay::prompts::kOperatorPrompts) {
    if (text.find(prompt.text) == std::string_view::npos) continue;
    const bool follows = prompt.action == BenchAction::irq_jumper_on_5
                             ? habits_.follows_irq_prompts
                             : habits_.follows_filter_prompts;
    // A prompt the operator ignores leaves pending_ as it was.
    if (!follows) return;
    pending_name_ = name_of(prompt.action);
    switch (prompt.action) {
      case BenchAction::filters_out:
        pending_ = [this] { board_.set_filters(false); };
        break;
      case BenchAction::filters_in:
        pending_ = [this] { board_.set_filters(true); };
        break;
      case BenchAction::irq_jumper_on_5:
        pending_ = [this] { board_.set_irq_jumper(5); };
        break;
    }
    return;
  }
}

// Carries out the prepared action once: clearing pending_ makes a further wait without a new
// prompt do nothing. A later prompt replaces an action still waiting.
void SimulatedOperator::key_wait() {
  if (!pending_) return;
  pending_();
  pending_ = nullptr;
  actions_.push_back(pending_name_);
}

}  // namespace sim
