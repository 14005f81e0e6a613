// SPDX-License-Identifier: GPL-2.0-or-later
// A look at a bench file's nesting before the TOML parser sees it: the parser descends once per
// dotted-key part or header part, and a few thousand of them overflow the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

// Deepest nesting a bench file can use (faults.port_a.latch_misses = [...] is four) with room to
// spare for a hand-written file that spells its tables out.
inline constexpr int kDeepestBenchNesting = 8;

struct TooDeep {
  std::uint32_t line;  // counted from 1
  int depth;           // the nesting reached there (at least limit + 1)
};

// Where `text` first nests deeper than `limit` levels: tables from headers ([a.b]), dotted key
// parts (a.b = 1), arrays and inline tables all count. Strings and comments are skipped, so a
// dot or bracket inside them is no level. Text that is not valid TOML is measured as well as it
// goes; the parser reports what is wrong with it.
std::optional<TooDeep> find_too_deep(std::string_view text, int limit = kDeepestBenchNesting);

// What the TOML parser is known to mishandle (an assertion on a stray character where a key or
// table name must be, undefined behaviour on some characters outside ASCII where it looks for
// white space) is refused first; no bench needs it: its keys are ASCII, and other characters are
// welcome in strings and comments.
struct ParserTrap {
  std::uint32_t line;
  const char* what;  // "a character outside ASCII outside a string or comment", ...
};
std::optional<ParserTrap> find_parser_trap(std::string_view text);

}  // namespace sim
