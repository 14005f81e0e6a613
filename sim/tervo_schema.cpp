// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/tervo_schema.h"

#include <set>
#include <string>
#include <vector>

#include "sim/board_kind.h"

namespace sim {
namespace {

// Reads the tables of a Tervo bench file into a BenchConfig, checking each value on the way. The
// schema at the end of the file ties together the board names, the healthy bench for each, the
// known keys and a function that runs a TervoReader over the root table. The reader visits one
// table after another and writes straight into the configuration it was given, so a key that is
// absent leaves its setting as it was. Anything out of place is reported through fail() at the
// node concerned. Order matters in places, since some checks look at what earlier keys have
// already stored.
constexpr std::string_view kBoards[] = {board_name(BoardKind::tervo16),
                                        board_name(BoardKind::tervo8)};
// Both models share this list, so it holds "ttl" although read() refuses that table for a
// Tervo-16.
constexpr std::string_view kTopLevel[] = {"cable",   "jumpers", "operator",
                                          "timings", "ttl",     "faults"};
// read_faults() also passes this list to only(), so a new fault key has to be added here as well
// as read there.
constexpr std::string_view kFaults[] = {"relay_stuck_on", "relay_dead",  "input_dead",
                                        "input_stuck_on", "crossed",     "filter_missing",
                                        "filter_slow",    "no_interrupt"};
// The empty path stands for the root table; both paths match those given to
// refuse_other_boards_keys().
constexpr SchemaTable kTables[] = {{"", kTopLevel}, {"faults", kFaults}};

// Any name other than the Tervo-16's gets the Tervo-8 bench, so only names from kBoards should
// come here.
BenchConfig healthy(std::string_view board) {
  return board_named(board) == BoardKind::tervo16 ? healthy_tervo16_bench()
                                                  : healthy_tervo8_bench();
}

// Reads a Tervo bench: its cable, jumpers, operator, timings, TTL inputs and faults.
class TervoReader {
 public:
  // The configuration must already be for the right model, because the channel count is taken from
  // it here, once. The reader keeps references into reading, which has to outlive it.
  explicit TervoReader(BoardReading& reading)
      : reading_(reading),
        file_(reading.file),
        config_(reading.config),
        channels_(config_.board() == BoardKind::tervo16 ? 16 : 8) {}

  void read(const toml::table& root);

 private:
  // Returns a channel from 0 to channels_ - 1, which callers use directly as an array index.
  int channel_in(const toml::node& node, std::string_view key) const {
    // The lines after a fail() rely on it not returning: here as_integer() would give null for a
    // node of another type.
    if (!node.is_integer())
      file_.fail(node, key, "a channel must be an integer, not " + std::string(type_name(node)));
    const std::int64_t channel = node.as_integer()->get();
    // Compared at 64 bits, before the cast: 4294967296 narrowed first could pass as channel 0.
    if (channel < 0 || channel >= channels_)
      file_.fail(node, key,
                 "channel " + std::to_string(channel) + " is not on the " +
                     std::string(board_name(config_.board())) + " (channels 0 to " +
                     std::to_string(channels_ - 1) + ")");
    return static_cast<int>(channel);
  }

  // A list of distinct channels.
  std::vector<int> channels(const toml::table& parent, std::string_view path,
                            std::string_view key) const {
    std::vector<int> result;
    const toml::node* node = parent.get(key);
    // An absent key gives an empty list, so the callers' loops simply do nothing.
    if (!node) return result;
    const std::string full = CheckedToml::join(path, key);
    std::set<int> seen;
    for (const toml::node& element : file_.array_in(*node, full, "an array of channel numbers")) {
      const int channel = channel_in(element, full);
      // insert() reports false for a number already in the set, so [3, 3] fails at its second
      // element.
      if (!seen.insert(channel).second)
        file_.fail(element, full, "channel " + std::to_string(channel) + " is listed twice");
      result.push_back(channel);
    }
    return result;
  }

  void read_cable(const toml::table& cable);
  void read_jumpers(const toml::table& jumpers);
  void read_operator(const toml::table& habits);
  void read_timings(const toml::table& timings);
  void read_ttl(const toml::table& ttl);
  void read_faults(const toml::table& faults);

  BoardReading& reading_;
  const CheckedToml& file_;
  BenchConfig& config_;
  int channels_;
};

void TervoReader::read_cable(const toml::table& cable) {
  file_.only(cable, "cable", {"kind", "connectors"});
  auto& tervo = config_.tervo();
  if (const toml::node* node = cable.get("kind")) {
    const std::string kind =
        file_.string_in(*node, "cable.kind", {"test-cable", "wrap-plug", "none"});
    // string_in() was given just three words, so what is left here is "none".
    tervo.cable = kind == "test-cable"  ? TervoCable::test_cable
                  : kind == "wrap-plug" ? TervoCable::wrap_plug
                                        : TervoCable::none;
  }
  if (const toml::node* node = cable.get("connectors")) {
    const auto& list = file_.array_in(*node, "cable.connectors", "an array of connector names");
    // The file's list replaces the default of both connectors instead of adding to it; an empty
    // list leaves no bit set.
    tervo.connectors = 0;
    for (const toml::node& element : list) {
      const std::string name = channels_ == 16
                                   ? file_.string_in(element, "cable.connectors", {"P1", "P2"})
                                   : file_.string_in(element, "cable.connectors", {"P1"});
      const std::uint8_t bit = name == "P1" ? 0b01 : 0b10;
      // The mask being built doubles as the record of names seen: "P1" then "P2" goes from 0b01 to
      // 0b11, while a second "P1" finds its bit taken.
      if (tervo.connectors & bit)
        file_.fail(element, "cable.connectors", name + " is listed twice");
      tervo.connectors |= bit;
    }
    // Works whichever key comes first in the file, because kind has been stored by now. Even an
    // empty list is refused when there is no cable.
    if (tervo.cable == TervoCable::none)
      file_.fail(*node, "cable.connectors",
                 "there is no cable to plug in (cable.kind is \"none\")");
  }
}

void TervoReader::read_jumpers(const toml::table& jumpers) {
  file_.only(jumpers, "jumpers", {"filters", "irq"});
  // The condition asks whether the key is present, not whether it is true, so filters = false
  // still takes the jumpers out.
  if (auto filters = file_.boolean(jumpers, "jumpers", "filters"))
    config_.tervo().filters_installed = *filters;
  if (const toml::node* node = jumpers.get("irq")) {
    // The key takes two types: a line number, or the string "off", which clears any jumper the
    // configuration came with.
    if (node->is_string()) {
      file_.string_in(*node, "jumpers.irq", {"off"});
      config_.tervo().irq_jumper.reset();
    } else if (node->is_integer()) {
      // Line 2 is the cascade (a board's "2" is line 9); 8 and 13 are not on the ISA bus.
      const auto line = file_.integer_in(*node, "jumpers.irq", 3, 15, "an IRQ line");
      if (line == 8 || line == 13)
        file_.fail(*node, "jumpers.irq",
                   std::to_string(line) + " is not an ISA interrupt line (3-7, 9-12, 14, 15)");
      config_.tervo().irq_jumper = static_cast<int>(line);
    } else {
      file_.fail(*node, "jumpers.irq",
                 "must be an IRQ line (3-7, 9-12, 14, 15) or \"off\", not " +
                     std::string(type_name(*node)));
    }
  }
}

void TervoReader::read_operator(const toml::table& habits) {
  file_.only(habits, "operator", {"follows_filter_prompts", "follows_irq_prompt"});
  if (auto follows = file_.boolean(habits, "operator", "follows_filter_prompts"))
    config_.habits.follows_filter_prompts = *follows;
  if (auto follows = file_.boolean(habits, "operator", "follows_irq_prompt"))
    config_.habits.follows_irq_prompts = *follows;
}

void TervoReader::read_timings(const toml::table& timings) {
  file_.only(timings, "timings",
             {"relay_settle_us", "response_us", "filter_factor", "irq_latency_us"});
  auto& t = config_.tervo().timings;
  // The ceiling for the three delays, in microseconds; it fits in 32 bits, so the casts below lose
  // nothing.
  constexpr std::int64_t kSecond = 1'000'000;
  if (auto us = file_.integer(timings, "timings", "relay_settle_us", 0, kSecond, "microseconds"))
    t.relay_settle_us = static_cast<std::uint32_t>(*us);
  if (auto us = file_.integer(timings, "timings", "response_us", 0, kSecond, "microseconds"))
    t.response_us = static_cast<std::uint32_t>(*us);
  // At 1.0 the filter makes no difference; smaller factors are refused, so a filter cannot make an
  // input faster.
  if (const toml::node* node = timings.get("filter_factor"))
    t.filter_factor = file_.number_in(*node, "timings.filter_factor", 1.0, 1000.0, "a factor");
  if (auto us = file_.integer(timings, "timings", "irq_latency_us", 0, kSecond, "microseconds"))
    t.irq_latency_us = static_cast<std::uint32_t>(*us);
}

void TervoReader::read_ttl(const toml::table& ttl) {
  file_.only(ttl, "ttl", {"pattern", "period_ms"});
  if (const toml::node* node = ttl.get("pattern")) {
    const auto& list = file_.array_in(*node, "ttl.pattern", "an array of byte values");
    // The board steps through these values, so there has to be at least one.
    if (list.empty()) file_.fail(*node, "ttl.pattern", "needs at least one value");
    // Collected apart and then moved in, so the file's values replace the default pattern and are
    // not appended to it.
    std::vector<std::uint8_t> pattern;
    for (const toml::node& element : list)
      pattern.push_back(static_cast<std::uint8_t>(
          file_.integer_in(element, "ttl.pattern", 0, 255, "a byte value")));
    config_.tervo().ttl_pattern = std::move(pattern);
  }
  if (auto ms = file_.integer(ttl, "ttl", "period_ms", 1, 60'000, "milliseconds"))
    config_.tervo().ttl_period_ms = static_cast<std::uint32_t>(*ms);
}

// The order of the steps is part of the checking: relay_stuck_on is stored before relay_dead is
// compared with it, input_dead before input_stuck_on, and filter_missing before filter_slow.
void TervoReader::read_faults(const toml::table& faults) {
  reading_.refuse_other_boards_keys(faults, "faults");
  file_.only(faults, "faults", kFaults);
  auto& channel = config_.tervo().faults.channels;
  for (int n : channels(faults, "faults", "relay_stuck_on")) channel[n].relay_stuck_on = true;
  for (int n : channels(faults, "faults", "relay_dead")) {
    // A relay cannot be both welded shut and never operating. The get() finds a node, since n came
    // from that very list.
    if (channel[n].relay_stuck_on)
      file_.fail(*faults.get("relay_dead"), "faults.relay_dead",
                 "relay " + std::to_string(n) + " is also listed as stuck on");
    channel[n].relay_dead = true;
  }
  for (int n : channels(faults, "faults", "input_dead")) channel[n].input_dead = true;
  for (int n : channels(faults, "faults", "input_stuck_on")) {
    // Only the two input faults exclude each other; a channel may have a relay fault and an input
    // fault together.
    if (channel[n].input_dead)
      file_.fail(*faults.get("input_stuck_on"), "faults.input_stuck_on",
                 "input " + std::to_string(n) + " is also listed as dead");
    channel[n].input_stuck_on = true;
  }
  for (int n : channels(faults, "faults", "filter_missing")) channel[n].filter_missing = true;

  if (const toml::node* node = faults.get("filter_slow")) {
    const auto& list = file_.array_in(*node, "faults.filter_slow",
                                      "an array of { channel = N, factor = X } tables");
    for (const toml::node& element : list) {
      if (!element.is_table())
        file_.fail(element, "faults.filter_slow",
                   "each entry must be { channel = N, factor = X }, not " +
                       std::string(type_name(element)));
      const toml::table& entry = *element.as_table();
      file_.only(entry, "faults.filter_slow", {"channel", "factor"});
      const toml::node* at = entry.get("channel");
      const toml::node* factor = entry.get("factor");
      if (!at || !factor)
        file_.fail(element, "faults.filter_slow", "each entry needs both channel and factor");
      const int n = channel_in(*at, "faults.filter_slow.channel");
      // Catches a channel listed in filter_missing as well as a second filter_slow entry for the
      // same channel.
      if (channel[n].filter_missing || channel[n].filter_factor)
        file_.fail(*at, "faults.filter_slow.channel",
                   "channel " + std::to_string(n) + " already has a filter fault");
      channel[n].filter_factor =
          file_.number_in(*factor, "faults.filter_slow.factor", 1.0, 1000.0, "a factor");
    }
  }

  if (const toml::node* node = faults.get("crossed")) {
    const auto& pairs = file_.array_in(*node, "faults.crossed", "an array of channel pairs [a, b]");
    // Kept across all pairs, so [0, 1] followed by [1, 2] fails on channel 1. Without it, swaps
    // would chain and the channels would no longer be crossed in pairs, which is how the panel
    // recognises them.
    std::set<int> used;
    for (const toml::node& element : pairs) {
      const auto& pair = file_.array_in(element, "faults.crossed", "a channel pair [a, b]");
      if (pair.size() != 2)
        file_.fail(element, "faults.crossed", "a crossing is a pair of two channels [a, b]");
      const int a = channel_in(*pair.get(0), "faults.crossed");
      const int b = channel_in(*pair.get(1), "faults.crossed");
      if (a == b) file_.fail(element, "faults.crossed", "a channel cannot be crossed with itself");
      for (int n : {a, b})
        if (!used.insert(n).second)
          file_.fail(element, "faults.crossed",
                     "channel " + std::to_string(n) + " is crossed twice");
      // Starting from straight wiring, [2, 5] leaves input 2 on relay 5 and input 5 on relay 2.
      std::swap(config_.tervo().input_from[a], config_.tervo().input_from[b]);
    }
  }

  if (auto dead = file_.boolean(faults, "faults", "no_interrupt"))
    config_.tervo().faults.no_interrupt = *dead;
}

// Tables are read in this fixed order, whatever their order in the file, and a missing one is
// skipped.
void TervoReader::read(const toml::table& root) {
  // Comes before the general check so that this table gets its own message.
  if (const toml::node* node = root.get("quarn"))
    file_.fail(*node, "quarn", "only a Quarn-16 bench has this table");
  reading_.refuse_other_boards_keys(root, "");
  if (auto* cable = file_.table(root, "", "cable")) read_cable(*cable);
  if (auto* jumpers = file_.table(root, "", "jumpers")) read_jumpers(*jumpers);
  if (auto* habits = file_.table(root, "", "operator")) read_operator(*habits);
  if (auto* timings = file_.table(root, "", "timings")) read_timings(*timings);
  if (auto* ttl = file_.table(root, "", "ttl")) {
    // Refused before its contents are looked at, so the message is about the table and not about a
    // key in it.
    if (config_.board() == BoardKind::tervo16)
      file_.fail(*root.get("ttl"), "ttl", "the Tervo-16 has no TTL inputs (base+3 is not decoded)");
    read_ttl(*ttl);
  }
  if (auto* faults = file_.table(root, "", "faults")) read_faults(*faults);
}

}  // namespace

const BoardSchema& tervo_schema() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Each reading gets a fresh TervoReader.
  static const BoardSchema schema{
      kBoards, healthy, kTables,
      [](BoardReading& reading, const toml::table& root) { TervoReader(reading).read(root); }};
  return schema;
}

}  // namespace sim
