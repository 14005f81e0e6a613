// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bench_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "sim/bench_file_text.h"
#include "sim/nesting_check.h"

namespace sim {
namespace {

std::string_view type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a number with a fraction";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

// Reads one bench file, naming the file, the line and the key in every complaint.
class Reader {
 public:
  Reader(const toml::table& root, std::string name) : root_(root), name_(std::move(name)) {}

  BenchConfig read();

 private:
  [[noreturn]] void fail(const toml::node& where, std::string_view key,
                         const std::string& what) const {
    fail_at(where.source().begin.line, key, what);
  }
  [[noreturn]] void fail_at(std::uint32_t line, std::string_view key,
                            const std::string& what) const {
    std::ostringstream text;
    text << name_ << ':' << (line ? line : 1) << ": key '" << key << "': " << what;
    throw BenchFileError(text.str());
  }

  // Every key of `table` must be one of `allowed`.
  void only(const toml::table& table, std::string_view path,
            std::initializer_list<std::string_view> allowed) const {
    for (auto&& [key, node] : table) {
      bool known = false;
      for (auto name : allowed) known = known || key.str() == name;
      if (known) continue;
      std::string_view nearest;
      std::size_t best = 4;  // a typo is a few letters off; anything further is no suggestion
      for (auto name : allowed) {
        const std::size_t distance = edit_distance(key.str(), name);
        if (distance < best) best = distance, nearest = name;
      }
      std::string hint;
      if (!nearest.empty()) {
        hint = " (did you mean '" + std::string(nearest) + "'?)";
      } else {
        for (auto name : allowed) hint += (hint.empty() ? "" : ", ") + std::string(name);
        hint = " (known here: " + hint + ")";
      }
      fail_at(key.source().begin.line, join(path, key.str()), "unknown key" + hint);
    }
  }

  static std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
        diagonal = above;
      }
    }
    return row[b.size()];
  }

  static std::string join(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
  }

  const toml::table* table(const toml::table& parent, std::string_view path,
                           std::string_view key) const {
    const toml::node* node = parent.get(key);
    if (!node) return nullptr;
    if (!node->is_table())
      fail(*node, join(path, key), "must be a table, not " + std::string(type_name(*node)));
    return node->as_table();
  }

  std::optional<bool> boolean(const toml::table& parent, std::string_view path,
                              std::string_view key) const {
    const toml::node* node = parent.get(key);
    if (!node) return std::nullopt;
    if (!node->is_boolean())
      fail(*node, join(path, key), "must be true or false, not " + std::string(type_name(*node)));
    return node->as_boolean()->get();
  }

  std::int64_t integer_in(const toml::node& node, std::string_view key, std::int64_t low,
                          std::int64_t high, std::string_view what) const {
    if (!node.is_integer())
      fail(node, key, "must be " + std::string(what) + ", not " + std::string(type_name(node)));
    const std::int64_t value = node.as_integer()->get();
    if (value < low || value > high)
      fail(node, key,
           std::to_string(value) + " is out of range (" + std::string(what) + ", " +
               std::to_string(low) + " to " + std::to_string(high) + ")");
    return value;
  }

  std::optional<std::int64_t> integer(const toml::table& parent, std::string_view path,
                                      std::string_view key, std::int64_t low, std::int64_t high,
                                      std::string_view what) const {
    const toml::node* node = parent.get(key);
    if (!node) return std::nullopt;
    return integer_in(*node, join(path, key), low, high, what);
  }

  double number_in(const toml::node& node, std::string_view key, double low, double high,
                   std::string_view what) const {
    double value = 0;
    if (node.is_integer())
      value = static_cast<double>(node.as_integer()->get());
    else if (node.is_floating_point())
      value = node.as_floating_point()->get();
    else
      fail(node, key, "must be " + std::string(what) + ", not " + std::string(type_name(node)));
    if (!(value >= low && value <= high)) {
      std::ostringstream text;
      text << value << " is out of range (" << what << ", " << low << " to " << high << ")";
      fail(node, key, text.str());
    }
    return value;
  }

  std::string string_in(const toml::node& node, std::string_view key,
                        std::initializer_list<std::string_view> choices) const {
    std::string list;
    for (auto choice : choices) list += (list.empty() ? "\"" : ", \"") + std::string(choice) + "\"";
    if (!node.is_string())
      fail(node, key, "must be one of " + list + ", not " + std::string(type_name(node)));
    const std::string value = node.as_string()->get();
    for (auto choice : choices)
      if (value == choice) return value;
    fail(node, key, "\"" + value + "\" is not one of " + list);
  }

  const toml::array& array_in(const toml::node& node, std::string_view key,
                              std::string_view what) const {
    if (!node.is_array())
      fail(node, key, "must be " + std::string(what) + ", not " + std::string(type_name(node)));
    return *node.as_array();
  }

  int channel_in(const toml::node& node, std::string_view key) const {
    if (!node.is_integer())
      fail(node, key, "a channel must be an integer, not " + std::string(type_name(node)));
    const std::int64_t channel = node.as_integer()->get();
    if (channel < 0 || channel >= channels_)
      fail(node, key,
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
    if (!node) return result;
    const std::string full = join(path, key);
    std::set<int> seen;
    for (const toml::node& element : array_in(*node, full, "an array of channel numbers")) {
      const int channel = channel_in(element, full);
      if (!seen.insert(channel).second)
        fail(element, full, "channel " + std::to_string(channel) + " is listed twice");
      result.push_back(channel);
    }
    return result;
  }

  void read_board();
  void read_cable(const toml::table& cable);
  void read_jumpers(const toml::table& jumpers);
  void read_operator(const toml::table& habits);
  void read_timings(const toml::table& timings);
  void read_ttl(const toml::table& ttl);
  void read_faults(const toml::table& faults);
  void read_quarn(const toml::table& quarn);
  void read_quarn_faults(const toml::table& faults);
  std::uint8_t bits(const toml::table& parent, std::string_view path, std::string_view key) const;
  void not_on_this_board(const toml::table& parent, std::string_view path,
                         std::string_view key) const;

  bool tervo() const { return config_.board() != BoardKind::quarn16; }

  const toml::table& root_;
  std::string name_;
  BenchConfig config_;
  int channels_ = 16;
};

void Reader::read_board() {
  const toml::node* node = root_.get("board");
  if (!node)
    fail_at(1, "board",
            "missing; name the board under test: \"Tervo-16\", \"Tervo-8\" or \"Quarn-16\"");
  const std::string board = string_in(*node, "board", {"Tervo-16", "Tervo-8", "Quarn-16"});
  if (board == "Tervo-16") {
    config_ = healthy_tervo16_bench();
    channels_ = 16;
  } else if (board == "Tervo-8") {
    config_ = healthy_tervo8_bench();
    channels_ = 8;
  } else {
    config_ = healthy_quarn16_bench();
    channels_ = 0;
  }
}

// Keys that describe the relay boards' bench make no sense on another board.
void Reader::not_on_this_board(const toml::table& parent, std::string_view path,
                               std::string_view key) const {
  if (const toml::node* node = parent.get(key))
    fail(*node, join(path, key),
         "the " + std::string(board_name(config_.board())) + " bench has no such setting");
}

void Reader::read_cable(const toml::table& cable) {
  only(cable, "cable", {"kind", "connectors"});
  auto& tervo = config_.tervo();
  if (const toml::node* node = cable.get("kind")) {
    const std::string kind = string_in(*node, "cable.kind", {"test-cable", "wrap-plug", "none"});
    tervo.cable = kind == "test-cable"  ? TervoCable::test_cable
                  : kind == "wrap-plug" ? TervoCable::wrap_plug
                                        : TervoCable::none;
  }
  if (const toml::node* node = cable.get("connectors")) {
    const auto& list = array_in(*node, "cable.connectors", "an array of connector names");
    tervo.connectors = 0;
    for (const toml::node& element : list) {
      const std::string name = channels_ == 16
                                   ? string_in(element, "cable.connectors", {"P1", "P2"})
                                   : string_in(element, "cable.connectors", {"P1"});
      const std::uint8_t bit = name == "P1" ? 0b01 : 0b10;
      if (tervo.connectors & bit) fail(element, "cable.connectors", name + " is listed twice");
      tervo.connectors |= bit;
    }
    if (tervo.cable == TervoCable::none)
      fail(*node, "cable.connectors", "there is no cable to plug in (cable.kind is \"none\")");
  }
}

void Reader::read_jumpers(const toml::table& jumpers) {
  only(jumpers, "jumpers", {"filters", "irq"});
  if (auto filters = boolean(jumpers, "jumpers", "filters"))
    config_.tervo().filters_installed = *filters;
  if (const toml::node* node = jumpers.get("irq")) {
    if (node->is_string()) {
      string_in(*node, "jumpers.irq", {"off"});
      config_.tervo().irq_jumper.reset();
    } else if (node->is_integer()) {
      // Line 2 is the cascade (a board's "2" is line 9); 8 and 13 are not on the ISA bus.
      const auto line = integer_in(*node, "jumpers.irq", 3, 15, "an IRQ line");
      if (line == 8 || line == 13)
        fail(*node, "jumpers.irq",
             std::to_string(line) + " is not an ISA interrupt line (3-7, 9-12, 14, 15)");
      config_.tervo().irq_jumper = static_cast<int>(line);
    } else {
      fail(*node, "jumpers.irq",
           "must be an IRQ line (3-7, 9-12, 14, 15) or \"off\", not " +
               std::string(type_name(*node)));
    }
  }
}

void Reader::read_operator(const toml::table& habits) {
  only(habits, "operator", {"follows_filter_prompts", "follows_irq_prompt"});
  if (auto follows = boolean(habits, "operator", "follows_filter_prompts"))
    config_.habits.follows_filter_prompts = *follows;
  if (auto follows = boolean(habits, "operator", "follows_irq_prompt"))
    config_.habits.follows_irq_prompts = *follows;
}

void Reader::read_timings(const toml::table& timings) {
  only(timings, "timings", {"relay_settle_us", "response_us", "filter_factor", "irq_latency_us"});
  auto& t = config_.tervo().timings;
  constexpr std::int64_t kSecond = 1'000'000;
  if (auto us = integer(timings, "timings", "relay_settle_us", 0, kSecond, "microseconds"))
    t.relay_settle_us = static_cast<std::uint32_t>(*us);
  if (auto us = integer(timings, "timings", "response_us", 0, kSecond, "microseconds"))
    t.response_us = static_cast<std::uint32_t>(*us);
  if (const toml::node* node = timings.get("filter_factor"))
    t.filter_factor = number_in(*node, "timings.filter_factor", 1.0, 1000.0, "a factor");
  if (auto us = integer(timings, "timings", "irq_latency_us", 0, kSecond, "microseconds"))
    t.irq_latency_us = static_cast<std::uint32_t>(*us);
}

void Reader::read_ttl(const toml::table& ttl) {
  only(ttl, "ttl", {"pattern", "period_ms"});
  if (const toml::node* node = ttl.get("pattern")) {
    const auto& list = array_in(*node, "ttl.pattern", "an array of byte values");
    if (list.empty()) fail(*node, "ttl.pattern", "needs at least one value");
    std::vector<std::uint8_t> pattern;
    for (const toml::node& element : list)
      pattern.push_back(
          static_cast<std::uint8_t>(integer_in(element, "ttl.pattern", 0, 255, "a byte value")));
    config_.tervo().ttl_pattern = std::move(pattern);
  }
  if (auto ms = integer(ttl, "ttl", "period_ms", 1, 60'000, "milliseconds"))
    config_.tervo().ttl_period_ms = static_cast<std::uint32_t>(*ms);
}

constexpr std::string_view kTervoFaults[] = {"relay_stuck_on", "relay_dead",  "input_dead",
                                             "input_stuck_on", "crossed",     "filter_missing",
                                             "filter_slow",    "no_interrupt"};
constexpr std::string_view kQuarnFaults[] = {"port_a", "port_b", "glitch_interval_ms"};

void Reader::read_faults(const toml::table& faults) {
  for (auto key : kQuarnFaults) not_on_this_board(faults, "faults", key);
  only(faults, "faults",
       {"relay_stuck_on", "relay_dead", "input_dead", "input_stuck_on", "crossed", "filter_missing",
        "filter_slow", "no_interrupt"});
  auto& channel = config_.tervo().faults.channels;
  for (int n : channels(faults, "faults", "relay_stuck_on")) channel[n].relay_stuck_on = true;
  for (int n : channels(faults, "faults", "relay_dead")) {
    if (channel[n].relay_stuck_on)
      fail(*faults.get("relay_dead"), "faults.relay_dead",
           "relay " + std::to_string(n) + " is also listed as stuck on");
    channel[n].relay_dead = true;
  }
  for (int n : channels(faults, "faults", "input_dead")) channel[n].input_dead = true;
  for (int n : channels(faults, "faults", "input_stuck_on")) {
    if (channel[n].input_dead)
      fail(*faults.get("input_stuck_on"), "faults.input_stuck_on",
           "input " + std::to_string(n) + " is also listed as dead");
    channel[n].input_stuck_on = true;
  }
  for (int n : channels(faults, "faults", "filter_missing")) channel[n].filter_missing = true;

  if (const toml::node* node = faults.get("filter_slow")) {
    const auto& list =
        array_in(*node, "faults.filter_slow", "an array of { channel = N, factor = X } tables");
    for (const toml::node& element : list) {
      if (!element.is_table())
        fail(element, "faults.filter_slow",
             "each entry must be { channel = N, factor = X }, not " +
                 std::string(type_name(element)));
      const toml::table& entry = *element.as_table();
      only(entry, "faults.filter_slow", {"channel", "factor"});
      const toml::node* at = entry.get("channel");
      const toml::node* factor = entry.get("factor");
      if (!at || !factor)
        fail(element, "faults.filter_slow", "each entry needs both channel and factor");
      const int n = channel_in(*at, "faults.filter_slow.channel");
      if (channel[n].filter_missing || channel[n].filter_factor)
        fail(*at, "faults.filter_slow.channel",
             "channel " + std::to_string(n) + " already has a filter fault");
      channel[n].filter_factor =
          number_in(*factor, "faults.filter_slow.factor", 1.0, 1000.0, "a factor");
    }
  }

  if (const toml::node* node = faults.get("crossed")) {
    const auto& pairs = array_in(*node, "faults.crossed", "an array of channel pairs [a, b]");
    std::set<int> used;
    for (const toml::node& element : pairs) {
      const auto& pair = array_in(element, "faults.crossed", "a channel pair [a, b]");
      if (pair.size() != 2)
        fail(element, "faults.crossed", "a crossing is a pair of two channels [a, b]");
      const int a = channel_in(*pair.get(0), "faults.crossed");
      const int b = channel_in(*pair.get(1), "faults.crossed");
      if (a == b) fail(element, "faults.crossed", "a channel cannot be crossed with itself");
      for (int n : {a, b})
        if (!used.insert(n).second)
          fail(element, "faults.crossed", "channel " + std::to_string(n) + " is crossed twice");
      std::swap(config_.tervo().input_from[a], config_.tervo().input_from[b]);
    }
  }

  if (auto dead = boolean(faults, "faults", "no_interrupt"))
    config_.tervo().faults.no_interrupt = *dead;
}

// A list of distinct bit numbers 0 to 7, as a mask.
std::uint8_t Reader::bits(const toml::table& parent, std::string_view path,
                          std::string_view key) const {
  const toml::node* node = parent.get(key);
  if (!node) return 0;
  const std::string full = join(path, key);
  std::uint8_t mask = 0;
  for (const toml::node& element : array_in(*node, full, "an array of bit numbers (0 to 7)")) {
    const auto bit = integer_in(element, full, 0, 7, "a bit number");
    if (mask & (1u << bit)) fail(element, full, "bit " + std::to_string(bit) + " is listed twice");
    mask = static_cast<std::uint8_t>(mask | (1u << bit));
  }
  return mask;
}

void Reader::read_quarn(const toml::table& quarn) {
  only(quarn, "quarn", {"inputs_a", "inputs_b", "activity"});
  auto& q = config_.quarn();
  if (auto a = integer(quarn, "quarn", "inputs_a", 0, 255, "a byte value"))
    q.initial_inputs[0] = static_cast<std::uint8_t>(*a);
  if (auto b = integer(quarn, "quarn", "inputs_b", 0, 255, "a byte value"))
    q.initial_inputs[1] = static_cast<std::uint8_t>(*b);
  const toml::table* activity = table(quarn, "quarn", "activity");
  if (!activity) return;
  constexpr std::string_view path = "quarn.activity";
  only(*activity, path, {"mean_interval_ms", "min_bits", "max_bits", "seed", "between_polls"});
  auto& a = q.activity;
  if (auto ms = integer(*activity, path, "mean_interval_ms", 0, 60'000, "milliseconds"))
    a.mean_interval_ms = static_cast<std::uint32_t>(*ms);
  if (auto n = integer(*activity, path, "min_bits", 1, 16, "a number of inputs"))
    a.min_bits = static_cast<int>(*n);
  if (auto n = integer(*activity, path, "max_bits", 1, 16, "a number of inputs"))
    a.max_bits = static_cast<int>(*n);
  if (a.max_bits < a.min_bits) {
    const bool max_given = activity->get("max_bits") != nullptr;
    fail(*activity->get(max_given ? "max_bits" : "min_bits"),
         max_given ? "quarn.activity.max_bits" : "quarn.activity.min_bits",
         "max_bits (" + std::to_string(a.max_bits) + ") is below min_bits (" +
             std::to_string(a.min_bits) + ")");
  }
  if (auto seed = integer(*activity, path, "seed", 0, std::numeric_limits<std::int64_t>::max(),
                          "a whole number"))
    a.seed = static_cast<std::uint64_t>(*seed);
  if (auto between = boolean(*activity, path, "between_polls")) a.between_polls = *between;
}

void Reader::read_quarn_faults(const toml::table& faults) {
  for (auto key : kTervoFaults) not_on_this_board(faults, "faults", key);
  only(faults, "faults", {"port_a", "port_b", "glitch_interval_ms"});
  auto& f = config_.quarn().faults;
  for (int port = 0; port < 2; ++port) {
    const std::string name = port == 0 ? "port_a" : "port_b";
    const toml::table* table_of_port = table(faults, "faults", name);
    if (!table_of_port) continue;
    const std::string path = "faults." + name;
    only(*table_of_port, path, {"latch_misses", "status_never_sets", "glitches"});
    f.ports[port].latch_misses = bits(*table_of_port, path, "latch_misses");
    f.ports[port].glitches = bits(*table_of_port, path, "glitches");
    if (auto never = boolean(*table_of_port, path, "status_never_sets"))
      f.ports[port].status_never_sets = *never;
  }
  if (auto ms = integer(faults, "faults", "glitch_interval_ms", 1, 60'000, "milliseconds"))
    f.glitch_interval_ms = static_cast<std::uint32_t>(*ms);
}

BenchConfig Reader::read() {
  only(root_, "", {"board", "cable", "jumpers", "operator", "timings", "ttl", "quarn", "faults"});
  read_board();
  if (tervo()) {
    if (const toml::node* node = root_.get("quarn"))
      fail(*node, "quarn", "only a Quarn-16 bench has this table");
    if (auto* cable = table(root_, "", "cable")) read_cable(*cable);
    if (auto* jumpers = table(root_, "", "jumpers")) read_jumpers(*jumpers);
    if (auto* habits = table(root_, "", "operator")) read_operator(*habits);
    if (auto* timings = table(root_, "", "timings")) read_timings(*timings);
    if (auto* ttl = table(root_, "", "ttl")) {
      if (config_.board() == BoardKind::tervo16)
        fail(*root_.get("ttl"), "ttl", "the Tervo-16 has no TTL inputs (base+3 is not decoded)");
      read_ttl(*ttl);
    }
    if (auto* faults = table(root_, "", "faults")) read_faults(*faults);
  } else {
    for (std::string_view key : {"cable", "jumpers", "operator", "timings", "ttl"})
      not_on_this_board(root_, "", key);
    if (auto* quarn = table(root_, "", "quarn")) read_quarn(*quarn);
    if (auto* faults = table(root_, "", "faults")) read_quarn_faults(*faults);
  }
  return config_;
}

}  // namespace

BenchConfig parse_bench_text(const std::string& text, const std::string& name) {
  if (auto deep = find_too_deep(text)) {
    throw BenchFileError(name + ':' + std::to_string(deep->line) + ": nested deeper than " +
                         std::to_string(kDeepestBenchNesting) +
                         " levels (tables, dotted keys, arrays); a bench file needs at most 4");
  }
  if (auto trap = find_parser_trap(text)) {
    throw BenchFileError(name + ':' + std::to_string(trap->line) +
                         ": not valid TOML: " + trap->what);
  }
  toml::table root;
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    message << name << ':' << error.source().begin.line
            << ": not valid TOML: " << error.description();
    throw BenchFileError(message.str());
  }
  return Reader(root, name).read();
}

BenchConfig load_bench_file(const std::string& path) {
  return parse_bench_text(read_bench_file_text(path), path);
}

}  // namespace sim
