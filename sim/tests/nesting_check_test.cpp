// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/nesting_check.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/bench_file.h"

namespace {

using sim::find_too_deep;

// Joins copies of part with between set between them, none before the first: repeated("a", 3, ".")
// gives a.a.a. Zero times gives an empty text.
std::string repeated(const std::string& part, int times, const std::string& between) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? between : "") + part;
  return text;
}

// Depth adds up the parts of the header in force, the parts of the key and the arrays open around
// a value. Under [a.b.c] the key d.e is 3 + 2 = 5 deep, over the limit of 4, and x = [[[[1]]]] is
// 1 + 4 = 5. latch_misses = [2] under [faults.port_a] is 2 + 1 + 1 = 4 and still fits.
TEST(NestingCheck, MeasuresEveryKindOfNestingAndNothingInStringsOrComments) {
  const struct {
    const char* what;
    std::string text;
    int limit;
    std::optional<std::uint32_t> line;  // where it is too deep; none: within the limit
  } cases[] = {
      {"shipped shape", "board = \"Quarn-16\"\n[faults.port_a]\nlatch_misses = [2]\n", 4, {}},
      {"array of inline tables",
       "[faults]\nfilter_slow = [{ channel = 1, factor = 2.0 }]\n",
       4,
       {}},
      {"dotted key", "a.b.c.d.e = 1\n", 4, 1},
      {"header", "x = 1\n[a.b.c.d.e]\n", 4, 2},
      {"array of tables is a level more", "[[a.b.c.d]]\n", 4, 1},
      {"key under a header", "[a.b.c]\nd.e = 1\n", 4, 2},
      {"nested arrays", "x = [[[[1]]]]\n", 4, 1},
      {"arrays spread over lines", "x = [\n[\n[\n[1]]]]\n", 4, 4},
      {"inline tables", "x = { a = { b = { c = { d = 1 } } } }\n", 4, 1},
      {"a header resets the depth", "[a.b.c]\n[d]\ne.f.g = 1\n", 4, {}},
      {"closed arrays give their depth back", "x = [[1], [2], [3], [4], [5]]\n", 4, {}},
      {"dots in strings", "a = \"x.y.z.w.v\"\n'b.c.d.e.f' = 1\n", 4, {}},
      {"brackets in strings", "a = '[[[[[[', b = \"\\\"{{{{{\"\n", 4, {}},
      {"multi-line strings", "a = \"\"\"\n[[[[[[\n\"\"\"\nb = '''\n{{{{{\n'''\nc.d.e.f.g = 1\n", 4,
       7},
      {"a line-ending backslash's line", "a = \"\"\"x\\\ny\"\"\"\nc.d.e.f.g = 1\n", 4, 3},
      {"comments", "# a.b.c.d.e.f [[[[[\nx = 1 # [[[[[[\n", 4, {}},
      {"fractions are no level", "x = 1.5\ny = 1e3\n", 1, {}},
  };
  for (const auto& c : cases) {
    const auto found = find_too_deep(c.text, c.limit);
    EXPECT_EQ(found.has_value(), c.line.has_value()) << c.what;
    // Both are optional, so they are compared only when both hold a value. If just one does, the
    // check above has already failed.
    if (found && c.line) {
      EXPECT_EQ(found->line, *c.line) << c.what;
      // The exact depth is left open; it only has to be past the limit.
      EXPECT_GT(found->depth, c.limit) << c.what;
    }
  }
}

// An empty result does not mean that the text is valid TOML. It also covers bad texts which the
// parser can refuse by itself, such as [ [a]].
TEST(NestingCheck, WhatTheParserMishandlesIsFoundFirst) {
  const struct {
    const char* what;
    std::string text;
    std::optional<std::uint32_t> line;  // where; none: nothing the parser mishandles
  } cases[] = {
      {"a shipped shape", "board = \"Tervo-16\"\n[faults]\ncrossed = [[4, 5]]\n", {}},
      {"characters outside ASCII in strings and comments",
       "# caf\xc3\xa9\nboard = \"caf\xc3\xa9\"\n",
       {}},
      {"quoted key parts", "\"a.b\".'c' = 1\n[\"x y\".z]\n", {}},
      {"a character outside ASCII in a key", "x = 1\n\xc3\xa9 = 1\n", 2},
      {"... or after a value", "x = 1\xe2\x80\x83\n", 1},
      {"a stray character in a table name", "[)\n", 1},
      {"an empty part of a table name", "[.a]\n", 1},
      {"... at its end", "[a.]\n", 1},
      {"an empty key part", "a..b = 1\n", 1},
      {"a bracket where an array of tables' name starts", "x = 1\n[[[a]]\n", 2},
      {"... after blanks", "[[ \t[a]]\n", 1},
      {"a return where a table name starts", "[\ra]\n", 1},
      {"... after blanks", "[[ \r", 1},
      {"a bracket after blanks, a return after the name: the parser names them",
       "[ [a]]\n[b\r]\n[c.\rd]\n",
       {}},
      {"a table name left open", "x = 1\n[\n", 2},
      {"... at the end of the text", "[", 1},
      {"a stray character where a key must be", "x = 1\n) = 2\n", 2},
      {"an array closed by a brace", "w=[}\n", 1},
      {"an inline table closed by a bracket", "w={a=1]\n", 1},
      {"strings where values start, in arrays too", "a = [\"x\", 'y',\n  \"z\"]\nb = \"\"\n", {}},
      {"a quote inside a bare value, then a character outside ASCII",
       "bo0 =1-6\"\xc9\xaeSc-6ek\"}x'*\n", 1},
      {"a quote inside a key", "ab\"c\" = 1\n", 1},
      {"a quote after a table name", "[a] \"x\"\n", 1},
      {"an escaped character outside ASCII in a multi-line string",
       "x = 1\nboajd = \"\"\"\" \\\\\\\xef\xb2\xbf\\\\uns", 2},
      {"... in a one-line string", "x = \"a\\\xc9\xae\"\n", 1},
      {"... after blanks", "x = \"a\\ \t\xc9\xae\"\n", 1},
      {"a character outside ASCII after a line-ending backslash",
       "x = \"\"\"a\\   \n\n \xc9\xae\"\"\"\n", 3},
      {"a character outside ASCII where a bare value is read to its end, past a bracket and "
       "quotes",
       "k = 1[\"\"\"4\xc3\xa9\n", 1},
      {"... past a brace", "x = 1\nk = -7{\"\xc3\xa9\" = 1}\n", 2},
      {"... in an array", "k = [+1['\xe2\x80\x99'\n", 1},
      {"... past the blank of a date and time", "k = 1979-05-27 0[\"\xc3\xa9\"\n", 1},
      {"... of a date with underscores", "k = 1_979-05-27 0[\"\xc3\xa9\"\n", 1},
      {"a bare value ends at a blank, a comma, a bracket or a comment",
       "a = 1[ \"\xc3\xa9\"]\nb = [1, \"\xc3\xa9\"]\nc = [1,[\"\xc3\xa9\"]]\nd = 1[\"#\xc3\xa9\"\n"
       "e = 1979-05-27 x[\"\xc3\xa9\"\nf = 1979-05-27 07:32:00 # \xc3\xa9\n",
       {}},
      {"a date and a time of one digit, which the parser asserts is longer", "d = 2024-01-01 1\n",
       1},
      {"... in an array, after underscores or an e", "d = [20_24-e1-01 1]\n", 1},
      {"a date and a longer time, or one digit at the end of the text, or no date",
       "a = 2024-01-01 12:00:00\nb = 2024-01-01 1x\nc = 2024:01-01 1\nd = 2e24-01-01 1\n"
       "e = 2024-01-01 1",
       {}},
      {"a date and a time that does not start with a digit", "d = 1979-05-27T:\n", 1},
      {"... in an array, after a leap day", "d = [2000-02-29true:]\n", 1},
      {"no ':', no such day, a zone after a '+', or a time: the parser names them",
       "a = 1979-05-27Tx\nb = 1979-02-29t:\nc = 1979-05-27T+z:\nd = 1979-05-27T07:32:00Z\n",
       {}},
      {"a fault found only by reading on is named after any found otherwise",
       "[[[a]]\nk = 1{\"\xc3\xa9\"\n) = 2\n", 3},
      {"... but not after a byte that is not UTF-8, where the parser stops first",
       "x = \"\xff\"\nk = 1[\"\xc3\xa9\"\nd = 2024-01-01 1\n[[[a]]\n",
       {}},
      {"... nor after an overlong form or a surrogate",
       "x = '\xc0\xaf\xed\xa0\x80'\nk = 1[\"\xc3\xa9\"\n",
       {}},
      {"a byte that is not UTF-8 after it stops nothing", "k = 1[\"\xc3\xa9\" \xff\n", 1},
      {"a word value is read no further than its end",
       "a = true[\"\xc3\xa9\"\nb = nan{\"\xc3\xa9\" = 1}\n",
       {}},
      {"the line a line-ending backslash ends is counted", "x = \"\"\"a\\\nb\"\"\"\n\xc3\xa9 = 1\n",
       3},
      {"escaped backslashes before a character outside ASCII",
       "x = \"\"\"a\\\\\xc9\xae\\\\\n\xc9\xae\"\"\"\ny = \"\\\\\xc9\xae\"\n",
       {}},
  };
  for (const auto& c : cases) {
    const auto trap = sim::find_parser_trap(c.text);
    EXPECT_EQ(trap.has_value(), c.line.has_value()) << c.what;
    if (trap && c.line) {
      // Only the line is compared here; two of the reasons are checked word for word through
      // parse_bench_text below.
      EXPECT_EQ(trap->line, *c.line) << c.what;
    }
  }
  // Refused as not valid TOML, in one line, before the parser sees it.
  EXPECT_EQ(sim::parse_bench_text("board = \"Tervo-16\"\n[.jumpers]\n", "bench.toml").why(),
            "bench.toml:2: not valid TOML: a table name with an empty part");
  // The three quotes stand inside a bare value that began with 1, so they open no string, and the
  // character after them counts as outside one.
  EXPECT_EQ(sim::parse_bench_text("k = 1[\"\"\"4\xc3\xa9\n", "bench.toml").why(),
            "bench.toml:1: not valid TOML: a character outside ASCII outside a string or comment");
}

TEST(NestingCheck, BenchFileNestedThousandsDeepIsRefusedInOneLine) {
  // One key of 35,000 parts. A reader that called itself once per level would go that many calls
  // deep.
  const std::string deep_key = "board = \"Quarn-16\"\n" + repeated("a", 35'000, ".") + " = 1\n";
  const std::string deep_header = "board = \"Quarn-16\"\n[" + repeated("a", 35'000, ".") + "]\n";
  // These brackets are never closed, so the text is broken in a second way; the depth must still
  // be what is reported.
  const std::string deep_array = "board = \"Quarn-16\"\nx = " + std::string(35'000, '[') + "\n";
  // Takes addresses so that the list does not copy the long texts.
  for (const auto* text : {&deep_key, &deep_header, &deep_array}) {
    const auto read = sim::parse_bench_text(*text, "deep.toml");
    EXPECT_FALSE(read) << "accepted";
    const std::string& message = read.why();
    EXPECT_EQ(message.rfind("deep.toml:2: nested deeper than 8 levels", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

}  // namespace
