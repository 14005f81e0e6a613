// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bench.h"

namespace sim {

// Assigning a TervoConfig first guarantees the alternative that tervo() needs, since it throws
// std::bad_variant_access on any other; only the model is then set, so the other settings keep
// their defaults.
BenchConfig healthy_tervo16_bench() {
  BenchConfig config;
  config.settings = TervoConfig{};
  config.tervo().model = TervoModel::tervo16;
  return config;
}

BenchConfig healthy_tervo8_bench() {
  BenchConfig config;
  config.settings = TervoConfig{};
  config.tervo().model = TervoModel::tervo8;
  config.tervo().cable = TervoCable::wrap_plug;  // relaytest8's instructions ask for the wrap plug
  config.tervo().ttl_pattern = {0x5A, 0xA5, 0x0F, 0xF0, 0x00, 0xFF};
  return config;
}

BenchConfig healthy_quarn16_bench() {
  BenchConfig config;
  config.settings = QuarnConfig{};
  return config;
}

BenchConfig no_board_bench() {
  BenchConfig config;
  config.settings = NoBoardConfig{};
  return config;
}

// quarn16 is the fall-through answer, so an alternative added to the variant would be reported as
// a Quarn until it gets a test of its own here.
BoardKind BenchConfig::board() const {
  if (const auto* tervo = std::get_if<TervoConfig>(&settings))
    return tervo->model == TervoModel::tervo16 ? BoardKind::tervo16 : BoardKind::tervo8;
  if (std::holds_alternative<NoBoardConfig>(settings)) return BoardKind::none;
  return BoardKind::quarn16;
}

Bench::Bench(const BenchConfig& config, station::Station& station)
    : config_(config), station_(station) {
  // Points into the bench's own copy, which is declared before the board and so outlives it, not
  // into the caller's argument.
  if (const auto* settings = std::get_if<TervoConfig>(&config_.settings)) {
    auto tervo = std::make_unique<TervoBoard>(*settings, station.clock());
    tervo->interrupt_line().wire_to(station.pic());
    // The operator acts on the relay boards' jumpers; the Quarn bench has none to move.
    operator_ = std::make_unique<SimulatedOperator>(config_.habits, *tervo);
    // The move empties only the local pointer; the board stays at its address, so the reference
    // handed to the operator remains good.
    board_ = std::move(tervo);
  } else if (const auto* quarn = std::get_if<QuarnConfig>(&config_.settings)) {
    board_ = std::make_unique<QuarnBoard>(*quarn, station.clock());
  }
  // The board claims its ports before the slot covers them, because cover() notes the device it
  // finds at each port and forwards to that one.
  if (board_) board_->attach(station.ports());
  slot_.cover(station.ports());
  if (operator_) station.add_observer(operator_.get());
}

Bench::~Bench() {
  // Runs before the members are destroyed, so the station is not left holding a pointer to a dead
  // operator.
  if (operator_) station_.remove_observer(operator_.get());
}

station::ReadTally Bench::board_reads() const {
  return slot_.reads();
}

}  // namespace sim
