// SPDX-License-Identifier: GPL-2.0-or-later
// The Quarn board as it looks on the bench: the signal source, lamps, latches and its faults.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board_kind.h"
#include "sim/panel_text.h"
#include "sim/quarn_board.h"

namespace sim {
namespace {

// Walks the mask from bit 0 up, so the list comes out in ascending order: 0x12 gives "1,4". The
// callers test for a zero mask first, so an empty list never follows their text.
std::string bit_list(std::uint8_t mask) {
  std::vector<int> bits;
  for (int bit = 0; bit < 8; ++bit)
    if ((mask >> bit) & 1) bits.push_back(bit);
  return number_list(bits);
}

// Built from the configured faults, not from what the chip has done, so a fault is listed before
// it has had any effect. Port A's lines come before port B's, and an empty result is what
// panel_lines shows as "none".
std::vector<std::string> quarn_faults(const QuarnFaults& faults) {
  std::vector<std::string> lines;
  for (int port = 0; port < 2; ++port) {
    const auto& f = faults.ports[port];
    const std::string name = port == 0 ? "A" : "B";
    if (f.latch_misses)
      lines.push_back("latch " + name + " misses bit " + bit_list(f.latch_misses));
    if (f.status_never_sets) lines.push_back("status " + name + " never sets");
    if (f.glitches) lines.push_back("input " + name + " glitches: " + bit_list(f.glitches));
  }
  return lines;
}

}  // namespace

std::vector<std::string> QuarnBoard::panel_lines(const station::VirtualPic& /*pic*/) const {
  std::vector<std::string> lines;
  char text[64];
  const std::string_view board = board_name(BoardKind::quarn16);
  // A string_view need not end in a zero, so its length goes along as the int that %.*s takes.
  std::snprintf(text, sizeof text, "Board    %.*s at %03X", static_cast<int>(board.size()),
                board.data(), static_cast<unsigned>(config_.base));
  lines.emplace_back(text);
  const auto& activity = config_.activity;
  if (activity.mean_interval_ms == 0) {
    lines.emplace_back("Inputs   still");
  } else {
    std::snprintf(text, sizeof text, "Inputs   %d-%d flip every ~%u ms", activity.min_bits,
                  activity.max_bits, static_cast<unsigned>(activity.mean_interval_ms));
    lines.emplace_back(text);
    if (!activity.between_polls) lines.emplace_back("         also in mid-poll");
  }
  lines.emplace_back();
  lines.emplace_back("         port A    port B");
  lines.emplace_back("         76543210  76543210");
  constexpr int a = QuarnChip::kPortA, b = QuarnChip::kPortB;
  // The lamps run from the most significant bit to match the 76543210 heading: inputs of 0x05 show
  // as ".....*.*".
  lines.push_back("Inputs   " + lamps(chip_.inputs(a), 8) + "  " + lamps(chip_.inputs(b), 8));
  lines.push_back("COS      " + lamps(chip_.latch(a), 8) + "  " + lamps(chip_.latch(b), 8));
  // status() works out the register's value without the clearing that a read of kStatusOffset
  // does, so drawing the panel takes no change away from the program under test.
  std::snprintf(text, sizeof text, "Status   %02X", static_cast<unsigned>(chip_.status()));
  lines.emplace_back(text);
  // Counts calls of change_inputs, not flipped bits: one change of four inputs adds 1, and pulses
  // are not included.
  std::snprintf(text, sizeof text, "Changes  %llu",
                static_cast<unsigned long long>(source_.changes_made()));
  lines.emplace_back(text);
  lines.emplace_back();
  const auto faults = quarn_faults(config_.faults);
  lines.emplace_back(faults.empty() ? "Faults   none" : "Faults");
  for (const auto& fault : faults) lines.push_back("  " + fault);
  return lines;
}

}  // namespace sim
