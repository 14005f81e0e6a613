// SPDX-License-Identifier: GPL-2.0-or-later
#include "command_line/option_parser.h"

#include <getopt.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace command_line {
namespace {

// getopt_long tells options apart by this value; above every short option's character.
constexpr int kFirstLongValue = 256;

// getopt_long says only '?' for both an unknown and an ambiguous long option. The abbreviation
// rule: a name typed is ambiguous when it begins two options or more (one it names exactly
// getopt_long has taken already).
Mistake bad_long_option(const std::vector<Option>& options, const std::string& word) {
  Mistake mistake{.kind = Mistake::Kind::unknown, .word = word};
  mistake.name = word.substr(2, word.find('=') - 2);
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (std::string_view(options[i].name).starts_with(mistake.name))
      mistake.candidates.push_back(i);
  }
  if (mistake.candidates.size() > 1 && !mistake.name.empty())
    mistake.kind = Mistake::Kind::ambiguous;
  return mistake;
}

}  // namespace

Parsed parse(std::string_view program, const std::vector<Option>& options,
             const std::vector<std::string>& words, const Store& store) {
  std::vector<option> long_options;
  long_options.reserve(options.size() + 1);
  for (std::size_t i = 0; i < options.size(); ++i) {
    const int has_arg = options[i].value == Value::none       ? no_argument
                        : options[i].value == Value::required ? required_argument
                                                              : optional_argument;
    long_options.push_back(
        {options[i].name, has_arg, nullptr, kFirstLongValue + static_cast<int>(i)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long reorders its argv, so it gets copies of the words.
  std::vector<std::string> storage{std::string(program)};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());
  const auto word_read = [&] { return std::string(argv[optind - 1] ? argv[optind - 1] : ""); };

  Parsed parsed;
  optind = 0;  // glibc: start afresh, as for a new program
  opterr = 0;  // the messages are the user's
  std::set<std::size_t> given;
  while (!parsed.mistake && parsed.error.empty()) {
    // The leading ':' has a missing value answered apart from an unknown option.
    const int found = getopt_long(argc, argv.data(), ":", long_options.data(), nullptr);
    if (found == -1) break;
    if (found == '?' && optopt == 0) {
      parsed.mistake = bad_long_option(options, word_read());
    } else if (found == '?' && optopt >= kFirstLongValue) {
      parsed.mistake = Mistake{.kind = Mistake::Kind::unwanted_value,
                               .word = word_read(),
                               .option = static_cast<std::size_t>(optopt - kFirstLongValue)};
    } else if (found == '?') {
      parsed.mistake = Mistake{.kind = Mistake::Kind::short_option,
                               .word = word_read(),
                               .letter = static_cast<char>(optopt)};
    } else if (found == ':') {
      parsed.mistake = Mistake{.kind = Mistake::Kind::missing_value,
                               .word = word_read(),
                               .option = static_cast<std::size_t>(optopt - kFirstLongValue)};
    } else {
      const auto index = static_cast<std::size_t>(found - kFirstLongValue);
      const Option& row = options[index];
      if (row.repeat == Repeat::refused && !given.insert(index).second) {
        parsed.mistake = Mistake{.kind = Mistake::Kind::repeated, .option = index};
        break;
      }
      const char* value = optarg;
      // An optional value may also be the next word, as long as that word is no option.
      if (row.value == Value::optional && !value && optind < argc && argv[optind][0] != '-') {
        value = argv[optind++];
      }
      parsed.error = store(index, value);
    }
  }
  if (parsed.mistake || !parsed.error.empty()) return parsed;
  // getopt_long has moved the operands behind the options.
  parsed.operands.assign(argv.begin() + optind, argv.end() - 1);
  return parsed;
}

std::string synopsis(const Option& option) {
  std::string text = "--" + std::string(option.name);
  if (option.value == Value::required) text += "=" + std::string(option.value_name);
  if (option.value == Value::optional) text += "[=" + std::string(option.value_name) + "]";
  return text;
}

std::string help_lines(const std::vector<Option>& options) {
  std::size_t width = 0;
  for (const auto& row : options) width = std::max(width, synopsis(row).size());
  std::string text;
  for (const auto& row : options) {
    const std::string line = synopsis(row);
    text += "  " + line + std::string(width - line.size() + 2, ' ') + std::string(row.help) + "\n";
  }
  return text;
}

}  // namespace command_line
