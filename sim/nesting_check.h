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

// What the TOML parser is known to mishandle is refused first: its test for white space is
// undefined for most characters outside ASCII, and it makes that test on every character it
// reads outside a string's or comment's text: in keys, table names and values, after a
// backslash in a string, and all along a bare value that starts with a digit or sign, which it
// reads to its end before it looks at it (brackets and quotes there are part of the value, not
// the start of a string). Its assertions on what starts a table name and on a date's time are
// kept too. No bench needs any of it: its keys are ASCII, and other characters are welcome in
// strings and comments.
struct ParserTrap {
  std::uint32_t line;
  const char* what;  // "a character outside ASCII outside a string or comment", ...
};
std::optional<ParserTrap> find_parser_trap(std::string_view text);

}  // namespace sim
