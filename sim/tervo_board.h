// SPDX-License-Identifier: GPL-2.0-or-later
// The Tervo-8 and Tervo-16 relay boards: relays, isolated inputs wired back through the test cable
// or wrap plug, input filters, the change-of-state interrupt and (Tervo-8) the TTL inputs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/delay_line.h"
#include "sim/simulated_board.h"
#include "station/board_window.h"
#include "station/clock.h"
#include "station/interrupt_line.h"
#include "station/pic.h"
#include "station/ports.h"
#include "station/timer.h"

namespace sim {

enum class TervoModel { tervo16, tervo8 };

struct TervoTimings {
  // A relay's contacts follow its register bit this long after the write.
  std::uint32_t relay_settle_us = 0;
  // An input shows its contact's new state this long after the contact changes.
  std::uint32_t response_us = 300;
  // With the input filter in, the input follows this many times slower.
  double filter_factor = 5.0;
  // From an input change to the board's interrupt output.
  std::uint32_t irq_latency_us = 20;
};

// What can be wrong with one channel of the board.
struct TervoChannelFaults {
  bool relay_stuck_on = false;          // the contacts are welded shut
  bool relay_dead = false;              // the relay never operates
  bool input_dead = false;              // the input always reads 0
  bool input_stuck_on = false;          // the input always reads 1
  bool filter_missing = false;          // the FLT jumper makes no difference on this input
  std::optional<double> filter_factor;  // this input's filter slows it by its own factor

  bool any() const {
    return relay_stuck_on || relay_dead || input_dead || input_stuck_on || filter_missing ||
           filter_factor.has_value();
  }
};

struct TervoFaults {
  std::array<TervoChannelFaults, 16> channels{};
  bool no_interrupt = false;  // the change-of-state logic never drives the interrupt output
};

// What joins each relay's contacts to the isolated input of the same channel.
enum class TervoCable { test_cable, wrap_plug, none };

struct TervoConfig {
  TervoModel model = TervoModel::tervo16;
  std::uint16_t base = station::BoardWindow::kFirstPort;
  TervoCable cable = TervoCable::test_cable;
  // The connectors the cable or plug is on: bit 0 P1 (channels 0-7), bit 1 P2 (channels 8-15).
  std::uint8_t connectors = 0b11;
  TervoTimings timings;
  bool filters_installed = false;
  std::optional<int> irq_jumper;  // the IRQ line the jumper selects; none: jumper off
  // Inside the cable, input channel n is wired to relay input_from[n] (-1: nothing, the input
  // stays off).
  std::array<int, 16> input_from{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The TTL input register of the Tervo-8: the values it steps through, one every period.
  std::vector<std::uint8_t> ttl_pattern{0x5A};
  std::uint32_t ttl_period_ms = 700;
  TervoFaults faults;
};

class TervoBoard final : public SimulatedBoard, private DelayLine::Output {
 public:
  // The registers, as offsets from the base address; the Tervo-16 decodes all but the TTL
  // inputs, the Tervo-8 the first four only.
  static constexpr std::uint16_t kRelaysLow = 0;      // write: relays 0-7
  static constexpr std::uint16_t kInputsLow = 1;      // read: inputs 0-7; write: acknowledge
  static constexpr std::uint16_t kChangeOfState = 2;  // read: bit 0, a change latched; write: reset
  static constexpr std::uint16_t kTtlInputs = 3;      // read: the TTL inputs (Tervo-8)
  static constexpr std::uint16_t kRelaysHigh = 4;     // write: relays 8-15 (Tervo-16)
  static constexpr std::uint16_t kInputsHigh = 5;     // read: inputs 8-15 (Tervo-16)

  TervoBoard(TervoConfig config, station::BenchClock& clock);
  TervoBoard(const TervoBoard&) = delete;
  TervoBoard& operator=(const TervoBoard&) = delete;

  void attach(station::PortBus& bus) override;
  std::vector<std::string> panel_lines(const station::VirtualPic& pic) const override;

  std::uint8_t read(std::uint16_t port) override;
  void write(std::uint16_t port, std::uint8_t value) override;

  // What the operator does to the board.
  void set_filters(bool installed);
  void set_irq_jumper(std::optional<int> line);

  const TervoConfig& config() const { return config_; }
  int channels() const { return config_.model == TervoModel::tervo16 ? 16 : 8; }
  std::uint16_t relays() const { return relays_; }
  // The relays whose contacts are closed (the register as the faults let it act).
  std::uint16_t contacts() const;
  std::uint16_t inputs() const { return inputs_; }
  // The interrupt output, for the bench to wire to the PC's controllers; the jumper selects
  // the input it drives.
  station::InterruptLine& interrupt_line() { return irq_line_; }
  bool interrupt_output() const { return irq_line_.level(); }
  bool change_latched() const { return cos_latched_; }

 private:
  bool contact_closed(int relay) const;
  // Every relay's contacts, also those the other model's wiring could name.
  std::uint16_t closed_contacts() const {
    return static_cast<std::uint16_t>(welded_ | (relays_ & ~dead_));
  }
  // The relay whose contacts input `channel` sees through the cable; -1 when none.
  int wired_relay(int channel) const;
  // Where each wired input is heading: its relay's contact as the faults let it act.
  std::uint16_t input_targets() const;
  // An input has followed its relay: the change its delay line delivers.
  void arrived(int channel, bool level) override;
  template <std::size_t... Channel>
  std::array<DelayLine, sizeof...(Channel)> make_input_lines(std::index_sequence<Channel...>);
  void irq_latency_over();
  void update();
  void work_out_response_times();
  std::uint8_t ttl_value() const;

  TervoConfig config_;
  station::BenchClock& clock_;
  std::uint16_t relays_ = 0;         // as written, bit n = relay n
  std::uint16_t inputs_ = 0;         // as the input registers read them
  std::uint16_t inputs_seen_ = 0;    // what the change detector last compared against
  std::uint16_t input_targets_ = 0;  // where each input is heading
  bool cos_latched_ = false;
  bool irq_latency_over_ = false;  // the latched change has reached the interrupt output
  // The wiring is fixed for the board's life: worked out once, so a relay write is a few bit
  // operations. Contacts closed whatever the register says, open whatever it says; the inputs
  // that follow a relay; and, unless each follows its own channel's relay, which one.
  std::uint16_t welded_ = 0;
  std::uint16_t dead_ = 0;
  std::uint16_t wired_ = 0;
  bool straight_wiring_ = true;
  std::array<int, 16> wired_relay_{};
  // Each input's response time as the filters stand now.
  std::array<std::uint64_t, 16> response_ns_{};
  station::InterruptLine irq_line_;
  station::Timer irq_timer_;
  // Each input following its relay, its response time later.
  std::array<DelayLine, 16> input_lines_;
  std::vector<station::PortMapping> ports_;  // last: given up before anything else goes
};

}  // namespace sim
