#include "sim/simulated_operator.h"

#include "sim/tervo_board.h"

namespace sim {
namespace {

struct Prompt {
  std::string_view text;
  enum class Kind { filters, irq } kind;
  std::string_view action;
};

// The instructions the relay programs give, and what an operator does about each.
constexpr Prompt kPrompts[] = {
    {"Verify FLT jumpers are OFF", Prompt::Kind::filters, "filters out"},
    {"Install FLT jumpers", Prompt::Kind::filters, "filters in"},
    {"First, put filters in programmable mode", Prompt::Kind::filters, "filters out"},
    {"Now enable all manual filters", Prompt::Kind::filters, "filters in"},
    {"Install IRQ jumper on 5.", Prompt::Kind::irq, "IRQ jumper on 5"},
    {"IRQ needs to be set to 5.", Prompt::Kind::irq, "IRQ jumper on 5"},
};

}  // namespace

SimulatedOperator::SimulatedOperator(OperatorHabits habits, TervoBoard& board)
    : habits_(habits), board_(board) {}

void SimulatedOperator::text_written(std::string_view text) {
  for (const auto& prompt : kPrompts) {
    if (text.find(prompt.text) == std::string_view::npos) continue;
    const bool follows = prompt.kind == Prompt::Kind::filters ? habits_.follows_filter_prompts
                                                              : habits_.follows_irq_prompts;
    if (!follows) return;
    pending_name_ = prompt.action;
    if (prompt.action == "filters out") {
      pending_ = [this] { board_.set_filters(false); };
    } else if (prompt.action == "filters in") {
      pending_ = [this] { board_.set_filters(true); };
    } else {
      pending_ = [this] { board_.set_irq_jumper(5); };
    }
    return;
  }
}

void SimulatedOperator::key_wait() {
  if (!pending_) return;
  pending_();
  pending_ = nullptr;
  actions_.push_back(pending_name_);
}

}  // namespace sim
