// SPDX-License-Identifier: GPL-2.0-or-later
// The Tervo board as it looks on the bench: cabling, jumpers, lamps and the faults it was given.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board_kind.h"
#include "sim/panel_text.h"
#include "sim/tervo_board.h"

namespace sim {
namespace {

// One line per fault, in the words a fault report would use.
std::vector<std::string> tervo_faults(const TervoConfig& config, int channels) {
  std::vector<std::string> lines;
  const auto& faults = config.faults.channels;
  // Gathers the channels whose faults satisfy has and adds one line for them, or no line when
  // there are none. With relays 3 and 5 welded, listed is {3, 5} and the plural wording is used;
  // with 3 alone, the singular.
  const auto each = [&](auto has, const char* singular, const char* plural) {
    std::vector<int> listed;
    for (int n = 0; n < channels; ++n)
      if (has(faults[n])) listed.push_back(n);
    if (listed.empty()) return;
    lines.push_back(std::string(listed.size() == 1 ? singular : plural) + " " +
                    number_list(listed));
  };
  each([](const auto& f) { return f.relay_stuck_on; }, "relay stuck on:", "relays stuck on:");
  each([](const auto& f) { return f.relay_dead; }, "relay dead:", "relays dead:");
  each([](const auto& f) { return f.input_dead; }, "input dead:", "inputs dead:");
  each([](const auto& f) { return f.input_stuck_on; }, "input stuck on:", "inputs stuck on:");
  each([](const auto& f) { return f.filter_missing; }, "no filter on:", "no filter on:");
  for (int n = 0; n < channels; ++n) {
    if (!faults[n].filter_factor) continue;
    char line[40];
    // %g drops trailing zeros, so a factor of 2.0 shows as x2 and 2.5 as x2.5.
    std::snprintf(line, sizeof line, "filter %d slow: x%g", n, *faults[n].filter_factor);
    lines.emplace_back(line);
  }
  for (int n = 0; n < channels; ++n) {
    const int relay = config.input_from[n];
    // Two channels count as crossed when each names the other. Asking for relay > n reports the
    // pair once: with 2 and 5 swapped, n = 2 adds "2 <-> 5" and n = 5 adds nothing. It also rules
    // out -1 before relay is used as an index.
    if (relay > n && relay < channels && config.input_from[relay] == n)
      lines.push_back("crossed: " + std::to_string(n) + " <-> " + std::to_string(relay));
  }
  if (config.faults.no_interrupt) lines.emplace_back("no interrupt output");
  return lines;
}

std::string cable_text(const TervoConfig& config, int channels) {
  if (config.cable == TervoCable::none) return "none";
  std::string text = config.cable == TervoCable::wrap_plug ? "wrap plug" : "test cable";
  // A Tervo-8 names at most P1 and never says "only"; a Tervo-16 with connectors 0b01 reads "test
  // cable P1 only".
  if (config.connectors & 0b01) text += " P1";
  if (channels == 16 && (config.connectors & 0b10)) text += " P2";
  if (channels == 16 && config.connectors != 0b11) text += " only";
  return text;
}

}  // namespace

std::vector<std::string> TervoBoard::panel_lines(const station::VirtualPic& pic) const {
  std::vector<std::string> lines;
  const TervoConfig& config = config_;
  const int channels = this->channels();
  char text[64];
  const std::string_view board =
      board_name(channels == 16 ? BoardKind::tervo16 : BoardKind::tervo8);
  // A string_view need not end in a null character, so its length is passed along with its data.
  std::snprintf(text, sizeof text, "Board    %.*s at %03X", static_cast<int>(board.size()),
                board.data(), static_cast<unsigned>(config.base));
  lines.emplace_back(text);
  lines.push_back("Cable    " + cable_text(config, channels));
  lines.push_back(std::string("FLT      jumpers ") + (config.filters_installed ? "in" : "out"));
  lines.push_back("IRQ      " + (config.irq_jumper
                                     ? "jumper on " + std::to_string(*config.irq_jumper)
                                     : std::string("no jumper")));
  lines.emplace_back();
  const std::string pad = "         ";
  if (channels == 16) lines.push_back(pad + "1111110000000000");
  // Channel numbers read downwards, tens above units, highest channel on the left. For 8 channels,
  // substr(8) keeps "76543210".
  lines.push_back(pad + std::string("5432109876543210").substr(16 - channels));
  // Shows the contacts, not the register, so a welded relay is lit even when its bit is 0.
  lines.push_back("Relays   " + lamps(contacts(), channels));
  lines.push_back("Inputs   " + lamps(inputs(), channels));
  // Latch and output are shown separately because they can differ: a latched change reaches the
  // output only after the latency, and not at all with the no_interrupt fault.
  std::string line = std::string("COS      ") + (change_latched() ? "latched" : "clear");
  line += interrupt_output() ? ", IRQ out high" : ", IRQ out low";
  lines.push_back(line);
  if (config.irq_jumper) {
    const int irq = *config.irq_jumper;
    const auto& controller = irq < 8 ? pic.master() : pic.slave();
    const bool masked = (controller.mask() >> (irq % 8)) & 1;
    lines.push_back("         line " + std::to_string(irq) + (masked ? " masked" : " unmasked"));
  }
  lines.emplace_back();
  const auto faults = tervo_faults(config, channels);
  lines.emplace_back(faults.empty() ? "Faults   none" : "Faults");
  for (const auto& fault : faults) lines.push_back("  " + fault);
  return lines;
}

}  // namespace sim
