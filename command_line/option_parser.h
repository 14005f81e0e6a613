// SPDX-License-Identifier: GPL-2.0-or-later
// The one reader of a command line's options, for the programs and benchstation-results alike:
// the GNU way (getopt_long): long options with unambiguous abbreviations, --opt=VALUE or
// --opt VALUE, options before or after the operands, `--` ends them. Each user hands it a table
// of its options and says its own messages from the mistake it is told of.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

enum class Value {
  none,
  required,  // --opt=VALUE or --opt VALUE
  optional,  // --opt, --opt=VALUE, or --opt VALUE when the next word is not an option
};

enum class Repeat {
  last_wins,  // given again, the later value is taken
  refused,    // given again, a mistake: two values cannot both be meant
};

struct Option {
  const char* name;  // without the leading --; a literal, as getopt_long wants it
  Value value = Value::none;
  Repeat repeat = Repeat::last_wins;
  std::string_view value_name{};  // in --help: --name=VALUE_NAME
  std::string_view help{};        // its line in --help
};

// What is wrong with the command line, for the user to say in its own words.
struct Mistake {
  enum class Kind {
    unknown,         // --name that begins no option
    ambiguous,       // --name that begins more than one option and is none of them
    missing_value,   // an option that takes a value, at the end of the line
    unwanted_value,  // --name=VALUE of an option that takes none
    short_option,    // -x: there are no short options
    repeated,        // a Repeat::refused option given again
  };
  Kind kind = Kind::unknown;
  std::string word{};      // the word getopt_long was reading, as typed (not repeated)
  std::string name{};      // unknown, ambiguous: the name typed, without -- or =VALUE
  std::size_t option = 0;  // missing_value, unwanted_value, repeated: which one
  std::vector<std::size_t> candidates{};  // ambiguous: the options the name begins, in table order
  char letter = 0;                        // short_option
};

// Takes an option's value (nullptr when given without one) into the user's settings; answers the
// line that says what is wrong with it, or "".
using Store = std::function<std::string(std::size_t option, const char* value)>;

struct Parsed {
  std::optional<Mistake> mistake;
  std::string error;                  // the line a Store answered
  std::vector<std::string> operands;  // the words that are no option, in their order
};

// Reads words (the command line after the program's name) as far as the first mistake or the
// first value a Store refuses.
Parsed parse(std::string_view program, const std::vector<Option>& options,
             const std::vector<std::string>& words, const Store& store);

// --name, --name=VALUE or --name[=VALUE].
std::string synopsis(const Option& option);
// The options' lines of --help: two spaces, the synopsis, then the help in a column two spaces
// right of the widest synopsis.
std::string help_lines(const std::vector<Option>& options);

}  // namespace command_line
