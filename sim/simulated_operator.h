// SPDX-License-Identifier: GPL-2.0-or-later
// The operator at the bench: reads the prompts and does what they ask before pressing the key.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "station/station.h"

namespace sim {

class TervoBoard;

struct OperatorHabits {
  bool follows_filter_prompts = true;
  bool follows_irq_prompts = true;
};

class SimulatedOperator final : public station::ConsoleObserver {
 public:
  SimulatedOperator(OperatorHabits habits, TervoBoard& board);

  void text_written(std::string_view text) override;
  void key_wait() override;

  // What the operator did, in order (for the bench panel and tests).
  const std::vector<std::string>& actions() const { return actions_; }

 private:
  OperatorHabits habits_;
  TervoBoard& board_;
  std::function<void()> pending_;
  std::string pending_name_;
  std::vector<std::string> actions_;
};

}  // namespace sim
