// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bench_file.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "sim/bench_file_error.h"
#include "sim/bench_file_text.h"
#include "sim/board_schema.h"
#include "sim/checked_toml.h"

namespace sim {
namespace {

// `board` and every board's top-level keys, each board's in its own order: a key that an earlier
// board lacks goes before the next of its board's keys already listed, so shared tables come
// last as each board lists them.
std::vector<std::string_view> top_level_keys() {
  std::vector<std::string_view> keys{"board"};
  for (const BoardSchema* schema : board_schemas()) {
    // With "board", "a", "z" listed and a next board holding "b", "z", the key "b" is missing; the
    // search from its successor finds "z", so the list becomes "board", "a", "b", "z". If none of
    // the later keys is listed yet, `before` stays at the end and the key is appended.
    const auto own = schema->keys_of("");
    for (std::size_t i = 0; i < own.size(); ++i) {
      if (std::find(keys.begin(), keys.end(), own[i]) != keys.end()) continue;
      auto before = keys.end();
      for (std::size_t j = i + 1; j < own.size() && before == keys.end(); ++j)
        before = std::find(keys.begin(), keys.end(), own[j]);
      keys.insert(before, own[i]);
    }
  }
  return keys;
}

std::vector<std::string_view> board_names() {
  std::vector<std::string_view> names;
  for (const BoardSchema* schema : board_schemas())
    names.insert(names.end(), schema->boards.begin(), schema->boards.end());
  return names;
}

// "A", "B" or "C"
std::string listed(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last separator is " or ", the earlier ones are commas; a single name gets neither.
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += "\"" + std::string(names[i]) + "\"";
  }
  return list;
}

const BoardSchema& schema_naming(std::string_view board) {
  for (const BoardSchema* schema : board_schemas())
    for (std::string_view name : schema->boards)
      if (name == board) return *schema;
  // Not reached from read_bench, which has already held the name to board_names(), built from
  // these same schemas.
  throw std::logic_error("no schema for a board the schemas name");
}

BenchConfig read_bench(const toml::table& root, const std::string& name) {
  static const std::vector<std::string_view> keys = top_level_keys();
  static const std::vector<std::string_view> boards = board_names();
  const CheckedToml file(name);
  // Checked against the keys of every board together, so another board's key passes here and can
  // later be refused as a setting this bench lacks instead of as an unknown key.
  file.only(root, "", keys);
  const toml::node* node = root.get("board");
  if (!node) file.fail_at(1, "board", "missing; name the board under test: " + listed(boards));
  const std::string board = file.string_in(*node, "board", boards);
  const BoardSchema& schema = schema_naming(board);
  // The healthy bench must be in place before the schema reads, since keys the file omits leave
  // its values untouched. `reading` refers to `config`, so what the schema sets there is what gets
  // returned.
  BenchConfig config = schema.healthy(board);
  BoardReading reading(file, config, schema);
  schema.read(reading, root);
  return config;
}

}  // namespace

// The reader below throws its one complaint from however deep it is when it finds it; here, where
// the file is read, it becomes the Result that sim/ answers with.
station::Result<BenchConfig> parse_bench_text(const std::string& text, const std::string& name) {
  try {
    return read_bench(parse_checked_toml(text, name), name);
  } catch (const BenchFileError& error) {
    return station::Failure{error.what()};
  }
}

station::Result<BenchConfig> load_bench_file(const std::string& path) {
  try {
    return parse_bench_text(read_bench_file_text(path), path);
  } catch (const BenchFileError& error) {
    return station::Failure{error.what()};
  }
}

}  // namespace sim
