// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/no_board_schema.h"

namespace sim {
namespace {

constexpr std::string_view kBoards[] = {"none"};
constexpr SchemaTable kTables[] = {{"", {}}};

BenchConfig empty_slot(std::string_view) {
  return no_board_bench();
}

}  // namespace

const BoardSchema& no_board_schema() {
  // With no board there is nothing to set: every other board's key is refused by name.
  static const BoardSchema schema{kBoards, empty_slot, kTables,
                                  [](BoardReading& reading, const toml::table& root) {
                                    reading.refuse_other_boards_keys(root, "");
                                  }};
  return schema;
}

}  // namespace sim
