// SPDX-License-Identifier: GPL-2.0-or-later
// What a bench file may say about one kind of board, and the list of boards a bench file can name.
// A new board is one schema (its keys and how to read them into its settings) added to that list.
#pragma once

#include <toml++/toml.h>

#include <span>
#include <string_view>

#include "sim/bench.h"
#include "sim/checked_toml.h"

namespace sim {

struct BoardSchema;

// The keys one table of a bench file holds on a board; "" is the top level.
struct SchemaTable {
  std::string_view path;
  CheckedToml::Keys keys;
};

// One bench file being read into the bench of the board it names.
class BoardReading {
 public:
  BoardReading(const CheckedToml& file, BenchConfig& config, const BoardSchema& schema)
      : file(file), config(config), schema_(schema) {}

  // Refuses the first key of `table` (at `path`) that another board's schema holds there and
  // this one does not ("the Quarn-16 bench has no such setting"); the keys are looked for in
  // the order the boards and their schemas list them.
  void refuse_other_boards_keys(const toml::table& table, std::string_view path) const;

  const CheckedToml& file;
  BenchConfig& config;  // starts as the healthy bench of the board named

 private:
  const BoardSchema& schema_;
};

struct BoardSchema {
  // The values of `board` that name this board, as messages list them.
  CheckedToml::Keys boards;
  BenchConfig (*healthy)(std::string_view board);
  // The keys of each table other boards' files may share with this one's (the top level at
  // least), in the order "known here:" lists them.
  std::span<const SchemaTable> tables;
  // Reads everything but `board` from `root` into `reading.config`, refusing the first fault.
  void (*read)(BoardReading& reading, const toml::table& root);

  // The keys of `path` in `tables`; none if it has no such table.
  CheckedToml::Keys keys_of(std::string_view path) const;
};

// Every board a bench file can name, in the order messages list them.
std::span<const BoardSchema* const> board_schemas();

}  // namespace sim
