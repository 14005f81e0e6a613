// A simulated bench: the board under test on the station's bus, its cabling and its operator.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/quarn_board.h"
#include "sim/simulated_operator.h"
#include "sim/tervo_board.h"
#include "station/panel.h"
#include "station/station.h"

namespace sim {

enum class BoardKind { tervo16, tervo8, quarn16 };

// As the bench files and the boards' labels write it: "Tervo-16".
std::string_view board_name(BoardKind board);

struct BenchConfig {
  BoardKind board = BoardKind::tervo16;
  TervoConfig tervo;
  QuarnConfig quarn;
  OperatorHabits habits;
};

// The healthy bench each program expects.
BenchConfig healthy_tervo16_bench();
BenchConfig healthy_tervo8_bench();
BenchConfig healthy_quarn16_bench();

// Shows itself beside the PC's screen: board, cabling, jumpers, lamps and faults.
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
  TervoBoard* tervo() { return tervo_.get(); }
  QuarnBoard* quarn() { return quarn_.get(); }
  SimulatedOperator* simulated_operator() { return operator_.get(); }

 private:
  BenchConfig config_;
  station::Station& station_;
  std::unique_ptr<TervoBoard> tervo_;
  std::unique_ptr<QuarnBoard> quarn_;
  std::unique_ptr<SimulatedOperator> operator_;
  std::vector<std::string> notice_;
};

}  // namespace sim
