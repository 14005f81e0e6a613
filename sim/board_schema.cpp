// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/board_schema.h"

#include <algorithm>
#include <string>

namespace sim {

// A path without a table gives an empty span, so callers that loop over the result simply do
// nothing.
CheckedToml::Keys BoardSchema::keys_of(std::string_view path) const {
  for (const SchemaTable& table : tables)
    if (table.path == path) return table.keys;
  return {};
}

void BoardReading::refuse_other_boards_keys(const toml::table& table, std::string_view path) const {
  const auto own = schema_.keys_of(path);
  for (const BoardSchema* other : board_schemas()) {
    // Schemas are told apart by address, so schema_ must be the very object that board_schemas()
    // lists, not a copy.
    if (other == &schema_) continue;
    for (std::string_view key : other->keys_of(path)) {
      // A key both boards hold at this path is legitimate here, whatever the other board uses it
      // for.
      if (std::find(own.begin(), own.end(), key) != own.end()) continue;
      if (const toml::node* node = table.get(key)) {
        const std::string bench = config.board() == BoardKind::none
                                      ? "a bench with no board"
                                      : "the " + std::string(board_name(config.board())) + " bench";
        file.fail(*node, CheckedToml::join(path, key), bench + " has no such setting");
      }
    }
  }
}

}  // namespace sim
