// SPDX-License-Identifier: GPL-2.0-or-later
// A TOML document read field by field, each value checked for its type and range as it is taken,
// every complaint one BenchFileError naming the file, the line and the key. Knows no bench: the
// board schemas say which keys there are and what they hold.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/bench_file_error.h"

namespace sim {

// The text, parsed once its known parser traps and too deep a nesting are refused.
toml::table parse_checked_toml(const std::string& text, const std::string& name);

// How a complaint names what it found: "an integer", "a table", ...
std::string_view type_name(const toml::node& node);

class CheckedToml {
 public:
  using Keys = std::span<const std::string_view>;

  // `name` stands for the file in every message.
  explicit CheckedToml(std::string name) : name_(std::move(name)) {}

  [[noreturn]] void fail(const toml::node& where, std::string_view key,
                         const std::string& what) const;
  [[noreturn]] void fail_at(std::uint32_t line, std::string_view key,
                            const std::string& what) const;

  // Every key of `table` must be one of `allowed`: the first that is not is refused, with the
  // nearest known key as a suggestion or, if none is near, every known key in `allowed`'s order.
  void only(const toml::table& table, std::string_view path, Keys allowed) const;
  void only(const toml::table& table, std::string_view path,
            std::initializer_list<std::string_view> allowed) const {
    only(table, path, Keys(allowed.begin(), allowed.size()));
  }

  // "path.key", or "key" at the top.
  static std::string join(std::string_view path, std::string_view key);

  // The getters take `key` from `parent` (nothing if it is not there) and name it `path.key`; the
  // ..._in forms check a node already at hand and name it `key`.
  const toml::table* table(const toml::table& parent, std::string_view path,
                           std::string_view key) const;
  std::optional<bool> boolean(const toml::table& parent, std::string_view path,
                              std::string_view key) const;
  // `what` names the unit in messages: "must be microseconds", "(microseconds, 0 to 1000000)".
  std::optional<std::int64_t> integer(const toml::table& parent, std::string_view path,
                                      std::string_view key, std::int64_t low, std::int64_t high,
                                      std::string_view what) const;
  std::int64_t integer_in(const toml::node& node, std::string_view key, std::int64_t low,
                          std::int64_t high, std::string_view what) const;
  // An integer or a number with a fraction.
  double number_in(const toml::node& node, std::string_view key, double low, double high,
                   std::string_view what) const;
  // One of `choices`, listed in their order when it is not.
  std::string string_in(const toml::node& node, std::string_view key, Keys choices) const;
  std::string string_in(const toml::node& node, std::string_view key,
                        std::initializer_list<std::string_view> choices) const {
    return string_in(node, key, Keys(choices.begin(), choices.size()));
  }
  const toml::array& array_in(const toml::node& node, std::string_view key,
                              std::string_view what) const;

 private:
  std::string name_;
};

}  // namespace sim
