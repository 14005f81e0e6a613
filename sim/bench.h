// SPDX-License-Identifier: GPL-2.0-or-later
// A simulated bench: the board under test on the station's bus, its cabling and its operator.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sim/board_kind.h"
#include "sim/board_slot.h"
#include "sim/quarn_board.h"
#include "sim/simulated_board.h"
#include "sim/simulated_operator.h"
#include "sim/tervo_board.h"
#include "station/panel.h"
#include "station/station.h"

namespace sim {

// A bench with the slot at 0x300 empty: every port of the board reads FF.
struct NoBoardConfig {};

struct BenchConfig {
  // The board under test and its settings. Which board it is follows from them alone: the
  // alternative held, and for a Tervo its model.
  std::variant<TervoConfig, QuarnConfig, NoBoardConfig> settings;
  OperatorHabits habits;  // the operator acts on the Tervo boards' jumpers only

  BoardKind board() const;
  // The settings of the board the bench holds (std::bad_variant_access for the other one).
  TervoConfig& tervo() { return std::get<TervoConfig>(settings); }
  const TervoConfig& tervo() const { return std::get<TervoConfig>(settings); }
  QuarnConfig& quarn() { return std::get<QuarnConfig>(settings); }
  const QuarnConfig& quarn() const { return std::get<QuarnConfig>(settings); }
};

// The healthy bench each program expects.
BenchConfig healthy_tervo16_bench();
BenchConfig healthy_tervo8_bench();
BenchConfig healthy_quarn16_bench();
BenchConfig no_board_bench();

// The board on the station's bus, and its operator. Shows itself beside the PC's screen: the
// board's own panel between the bench's title and what the operator did.
class Bench final : public station::PanelSource {
 public:
  Bench(const BenchConfig& config, station::Station& station);
  ~Bench() override;
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  std::vector<std::string> panel_lines() const override;
  // Lines shown under the panel's title for the whole run (a bench the program was not made for).
  void set_notice(std::vector<std::string> lines) { notice_ = std::move(lines); }

  const BenchConfig& config() const { return config_; }
  // The board under test; null when the slot is empty.
  SimulatedBoard* board() { return board_.get(); }
  // The reads of the board's ports 0x300-0x307, its registers and the open bus between and
  // around them, until the first that answered.
  station::ReadTally board_reads() const;
  // The board under test as what it is; null when it is the other one.
  TervoBoard* tervo() { return dynamic_cast<TervoBoard*>(board_.get()); }
  QuarnBoard* quarn() { return dynamic_cast<QuarnBoard*>(board_.get()); }
  SimulatedOperator* simulated_operator() { return operator_.get(); }

 private:
  BenchConfig config_;
  station::Station& station_;
  std::unique_ptr<SimulatedBoard> board_;
  std::unique_ptr<SimulatedOperator> operator_;
  std::vector<std::string> notice_;
  // In front of the board's registers until the board first answers; last, so it gives the
  // ports up before the board goes.
  BoardSlot slot_;
};

}  // namespace sim
