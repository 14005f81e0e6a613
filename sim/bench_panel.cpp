// The bench panel: what a person standing at the simulated bench would see.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/bench.h"

namespace sim {
namespace {

std::string lamps(std::uint16_t bits, int count) {
  std::string row;
  for (int n = count - 1; n >= 0; --n) row += ((bits >> n) & 1) ? '*' : '.';
  return row;
}

std::string channel_list(const std::vector<int>& channels) {
  std::string text;
  for (int n : channels) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// One line per fault, in the words a fault report would use.
std::vector<std::string> tervo_faults(const TervoConfig& config, int channels) {
  std::vector<std::string> lines;
  const auto& faults = config.faults.channels;
  const auto each = [&](auto has, const char* singular, const char* plural) {
    std::vector<int> listed;
    for (int n = 0; n < channels; ++n)
      if (has(faults[n])) listed.push_back(n);
    if (listed.empty()) return;
    lines.push_back(std::string(listed.size() == 1 ? singular : plural) + " " +
                    channel_list(listed));
  };
  each([](const auto& f) { return f.relay_stuck_on; }, "relay stuck on:", "relays stuck on:");
  each([](const auto& f) { return f.relay_dead; }, "relay dead:", "relays dead:");
  each([](const auto& f) { return f.input_dead; }, "input dead:", "inputs dead:");
  each([](const auto& f) { return f.input_stuck_on; }, "input stuck on:", "inputs stuck on:");
  each([](const auto& f) { return f.filter_missing; }, "no filter on:", "no filter on:");
  for (int n = 0; n < channels; ++n) {
    if (!faults[n].filter_factor) continue;
    char line[40];
    std::snprintf(line, sizeof line, "filter %d slow: x%g", n, *faults[n].filter_factor);
    lines.emplace_back(line);
  }
  for (int n = 0; n < channels; ++n) {
    const int relay = config.input_from[n];
    if (relay > n && relay < channels && config.input_from[relay] == n)
      lines.push_back("crossed: " + std::to_string(n) + " <-> " + std::to_string(relay));
  }
  if (config.faults.no_interrupt) lines.emplace_back("no interrupt output");
  return lines;
}

std::string cable_text(const TervoConfig& config, int channels) {
  if (config.cable == TervoCable::none) return "none";
  std::string text = config.cable == TervoCable::wrap_plug ? "wrap plug" : "test cable";
  if (config.connectors & 0b01) text += " P1";
  if (channels == 16 && (config.connectors & 0b10)) text += " P2";
  if (channels == 16 && config.connectors != 0b11) text += " only";
  return text;
}

std::string bit_list(std::uint8_t mask) {
  std::vector<int> bits;
  for (int bit = 0; bit < 8; ++bit)
    if ((mask >> bit) & 1) bits.push_back(bit);
  return channel_list(bits);
}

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

std::vector<std::string> Bench::panel_lines() const {
  std::vector<std::string> lines;
  char text[64];
  const double seconds = static_cast<double>(station_.clock().now_ns()) / 1e9;
  std::snprintf(text, sizeof text, "SIMULATED BENCH  t=%.3f s", seconds);
  lines.emplace_back(text);
  lines.insert(lines.end(), notice_.begin(), notice_.end());
  lines.emplace_back();

  if (tervo_) {
    const TervoBoard& board = *tervo_;
    const TervoConfig& config = board.config();
    const int channels = board.channels();
    std::snprintf(text, sizeof text, "Board    %s at %03X", channels == 16 ? "Tervo-16" : "Tervo-8",
                  static_cast<unsigned>(config.base));
    lines.emplace_back(text);
    lines.push_back("Cable    " + cable_text(config, channels));
    lines.push_back(std::string("FLT      jumpers ") + (config.filters_installed ? "in" : "out"));
    lines.push_back("IRQ      " + (config.irq_jumper
                                       ? "jumper on " + std::to_string(*config.irq_jumper)
                                       : std::string("no jumper")));
    lines.emplace_back();
    const std::string pad = "         ";
    if (channels == 16) lines.push_back(pad + "1111110000000000");
    lines.push_back(pad + std::string("5432109876543210").substr(16 - channels));
    lines.push_back("Relays   " + lamps(board.contacts(), channels));
    lines.push_back("Inputs   " + lamps(board.inputs(), channels));
    std::string line = std::string("COS      ") + (board.change_latched() ? "latched" : "clear");
    line += board.interrupt_output() ? ", IRQ out high" : ", IRQ out low";
    lines.push_back(line);
    if (config.irq_jumper) {
      const int irq = *config.irq_jumper;
      const auto& pic = irq < 8 ? station_.pic().master() : station_.pic().slave();
      const bool masked = (pic.mask() >> (irq % 8)) & 1;
      lines.push_back("         line " + std::to_string(irq) + (masked ? " masked" : " unmasked"));
    }
    lines.emplace_back();
    const auto faults = tervo_faults(config, channels);
    lines.emplace_back(faults.empty() ? "Faults   none" : "Faults");
    for (const auto& fault : faults) lines.push_back("  " + fault);
  }

  if (quarn_) {
    const QuarnBoard& board = *quarn_;
    const QuarnConfig& config = board.config();
    std::snprintf(text, sizeof text, "Board    Quarn-16 at %03X",
                  static_cast<unsigned>(config.base));
    lines.emplace_back(text);
    const auto& activity = config.activity;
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
    lines.push_back("Inputs   " + lamps(board.inputs(QuarnBoard::kPortA), 8) + "  " +
                    lamps(board.inputs(QuarnBoard::kPortB), 8));
    lines.push_back("COS      " + lamps(board.latch(QuarnBoard::kPortA), 8) + "  " +
                    lamps(board.latch(QuarnBoard::kPortB), 8));
    std::snprintf(text, sizeof text, "Status   %02X", static_cast<unsigned>(board.status()));
    lines.emplace_back(text);
    std::snprintf(text, sizeof text, "Changes  %llu",
                  static_cast<unsigned long long>(board.changes_made()));
    lines.emplace_back(text);
    lines.emplace_back();
    const auto faults = quarn_faults(config.faults);
    lines.emplace_back(faults.empty() ? "Faults   none" : "Faults");
    for (const auto& fault : faults) lines.push_back("  " + fault);
  }

  if (operator_) {
    lines.emplace_back();
    const auto& habits = config_.habits;
    if (!habits.follows_filter_prompts) lines.emplace_back("Operator ignores FLT prompts");
    if (!habits.follows_irq_prompts) lines.emplace_back("Operator ignores IRQ prompt");
    const auto& done = operator_->actions();
    if (!done.empty()) lines.push_back("Operator last: " + done.back());
  }
  return lines;
}

}  // namespace sim
