// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/checked_toml.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "sim/nesting_check.h"

namespace sim {
namespace {

// Counts the single-letter insertions, deletions and substitutions that turn `a` into `b`, keeping
// one row of the usual table. Swapped letters cost two: "cabel" is 2 away from "cable".
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the update of row[j - 1] has already
    // overwritten; `above` saves the next one before row[j] changes.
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

}  // namespace

toml::table parse_checked_toml(const std::string& text, const std::string& name) {
  // Both scans must come before toml::parse: a failed assertion inside the parser would end the
  // program instead of throwing, so the catch below could not turn it into a message. Only
  // ordinary syntax errors are left to that catch.
  if (auto deep = find_too_deep(text)) {
    throw BenchFileError(name + ':' + std::to_string(deep->line) + ": nested deeper than " +
                         std::to_string(kDeepestBenchNesting) +
                         " levels (tables, dotted keys, arrays); a bench file needs at most 4");
  }
  if (auto trap = find_parser_trap(text)) {
    throw BenchFileError(name + ':' + std::to_string(trap->line) +
                         ": not valid TOML: " + trap->what);
  }
  try {
    return toml::parse(text, name);
  } catch (const toml::parse_error& error) {
    std::ostringstream message;
    message << name << ':' << error.source().begin.line
            << ": not valid TOML: " << error.description();
    throw BenchFileError(message.str());
  }
}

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
    // Covers the date, time and date-time nodes, which the messages do not tell apart.
    default:
      return "a date or time";
  }
}

void CheckedToml::fail(const toml::node& where, std::string_view key,
                       const std::string& what) const {
  fail_at(where.source().begin.line, key, what);
}

// Every complaint about a key ends here and leaves as a BenchFileError. A line of 0, which toml++
// uses for a node without a source position, is written as 1.
void CheckedToml::fail_at(std::uint32_t line, std::string_view key, const std::string& what) const {
  std::ostringstream text;
  text << name_ << ':' << (line ? line : 1) << ": key '" << key << "': " << what;
  throw BenchFileError(text.str());
}

void CheckedToml::only(const toml::table& table, std::string_view path, Keys allowed) const {
  // toml++ keeps a table sorted by key, so of several unknown keys the one reported is the first
  // in that order, not necessarily the first in the file.
  for (auto&& [key, node] : table) {
    bool known = false;
    for (auto name : allowed) known = known || key.str() == name;
    if (known) continue;
    std::string_view nearest;
    std::size_t best = 4;  // a typo is a few letters off; anything further is no suggestion
    for (auto name : allowed) {
      const std::size_t distance = edit_distance(key.str(), name);
      // Strictly less, so distances up to 3 qualify and the earlier name in `allowed` wins a tie.
      if (distance < best) best = distance, nearest = name;
    }
    std::string hint;
    if (!nearest.empty()) {
      hint = " (did you mean '" + std::string(nearest) + "'?)";
    } else {
      for (auto name : allowed) hint += (hint.empty() ? "" : ", ") + std::string(name);
      hint = " (known here: " + hint + ")";
    }
    // Uses the key's own position rather than its value's.
    fail_at(key.source().begin.line, join(path, key.str()), "unknown key" + hint);
  }
}

std::string CheckedToml::join(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

const toml::table* CheckedToml::table(const toml::table& parent, std::string_view path,
                                      std::string_view key) const {
  const toml::node* node = parent.get(key);
  if (!node) return nullptr;
  // An absent table is no fault and gives null, but a key of another type is refused. Since fail
  // does not return, null from this method can only mean absent.
  if (!node->is_table())
    fail(*node, join(path, key), "must be a table, not " + std::string(type_name(*node)));
  return node->as_table();
}

std::optional<bool> CheckedToml::boolean(const toml::table& parent, std::string_view path,
                                         std::string_view key) const {
  const toml::node* node = parent.get(key);
  if (!node) return std::nullopt;
  // Nothing is converted: 1 or "true" in quotes is refused. An absent key gives nullopt, which
  // lets a caller keep the value it already has.
  if (!node->is_boolean())
    fail(*node, join(path, key), "must be true or false, not " + std::string(type_name(*node)));
  return node->as_boolean()->get();
}

std::int64_t CheckedToml::integer_in(const toml::node& node, std::string_view key, std::int64_t low,
                                     std::int64_t high, std::string_view what) const {
  // nan and the infinities are no fraction: they are beyond any limit, as for a number.
  if (node.is_floating_point() && !std::isfinite(node.as_floating_point()->get())) {
    std::ostringstream text;
    text << node.as_floating_point()->get() << " is out of range (" << what << ", " << low << " to "
         << high << ")";
    fail(node, key, text.str());
  }
  // A finite number with a fraction part is refused even when it is whole, so 2.0 does not pass
  // for 2.
  if (!node.is_integer())
    fail(node, key, "must be " + std::string(what) + ", not " + std::string(type_name(node)));
  const std::int64_t value = node.as_integer()->get();
  // Both limits are allowed. With 0 to 1000000 microseconds, 1000000 passes and 1000001 gives
  // "1000001 is out of range (microseconds, 0 to 1000000)".
  if (value < low || value > high)
    fail(node, key,
         std::to_string(value) + " is out of range (" + std::string(what) + ", " +
             std::to_string(low) + " to " + std::to_string(high) + ")");
  return value;
}

std::optional<std::int64_t> CheckedToml::integer(const toml::table& parent, std::string_view path,
                                                 std::string_view key, std::int64_t low,
                                                 std::int64_t high, std::string_view what) const {
  const toml::node* node = parent.get(key);
  if (!node) return std::nullopt;
  // The path is joined here because integer_in puts the key it is given into messages unchanged.
  return integer_in(*node, join(path, key), low, high, what);
}

double CheckedToml::number_in(const toml::node& node, std::string_view key, double low, double high,
                              std::string_view what) const {
  double value = 0;
  // Integers are accepted too, so 5 can be written for 5.0.
  if (node.is_integer())
    value = static_cast<double>(node.as_integer()->get());
  else if (node.is_floating_point())
    value = node.as_floating_point()->get();
  else
    fail(node, key, "must be " + std::string(what) + ", not " + std::string(type_name(node)));
  // Written as a negated "inside" test because nan compares false with everything: it fails this
  // test and is refused, while "below low or above high" would let it through. The infinities are
  // refused as well unless a limit is itself infinite.
  if (!(value >= low && value <= high)) {
    std::ostringstream text;
    text << value << " is out of range (" << what << ", " << low << " to " << high << ")";
    fail(node, key, text.str());
  }
  return value;
}

std::string CheckedToml::string_in(const toml::node& node, std::string_view key,
                                   Keys choices) const {
  std::string list;
  // The list is built up front because both complaints below quote it.
  for (auto choice : choices) list += (list.empty() ? "\"" : ", \"") + std::string(choice) + "\"";
  if (!node.is_string())
    fail(node, key, "must be one of " + list + ", not " + std::string(type_name(node)));
  const std::string value = node.as_string()->get();
  // The match is exact, including upper and lower case, and an empty `choices` refuses every
  // string.
  for (auto choice : choices)
    if (value == choice) return value;
  fail(node, key, "\"" + value + "\" is not one of " + list);
}

// Only the node's type is checked; the length and the elements are the caller's to check. The
// reference points into the parsed document, so it is good only while that document lives.
const toml::array& CheckedToml::array_in(const toml::node& node, std::string_view key,
                                         std::string_view what) const {
  if (!node.is_array())
    fail(node, key, "must be " + std::string(what) + ", not " + std::string(type_name(node)));
  return *node.as_array();
}

}  // namespace sim
