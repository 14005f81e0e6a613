// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/command_line.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "bench_version.h"
#include "command_line/option_parser.h"
#include "results/clock_text.h"
#include "results/program_boards.h"
#include "station/manual_page.h"

namespace results_command {
namespace {

// Turns the words of the command line into Arguments, and writes the help, version and usage-error
// texts. One table of options feeds the parser, the help lines, the storing of values and the
// check of which option suits which command. While the parser runs, it calls back with each
// option's index and value, and that row's store fills in the arguments. The command is read from
// the operands only afterwards, so the options given are remembered and checked against it last.
constexpr const char* kName = "benchstation-results";

// Read in both directions: parse_arguments looks up the command for a word, and command_name the
// word for a command. A command without an entry here could not be given at all.
struct CommandName {
  const char* name;
  Command command;
};

const CommandName kCommands[] = {
    {"list", Command::list},     {"show", Command::show},
    {"yield", Command::yield},   {"channels", Command::channels},
    {"report", Command::report}, {"export", Command::export_runs},
    {"sync", Command::sync},     {"migrate", Command::migrate},
};

// The commands that take the run filters; show, sync and migrate do not. The rows of kOptions copy
// this list while they are initialised, so it has to stay above that table.
const std::vector<Command> kFiltered = {Command::list, Command::yield, Command::channels,
                                        Command::report, Command::export_runs};

using command_line::Value;
using results::ProgramBoard;
using station::Done;
using station::Failure;
using station::Result;

// One option: how it is written and shown in --help, what it sets, and the commands it is for
// (none listed: it is for every command).
struct OptionRow {
  command_line::Option option;
  std::vector<Command> commands;
  // Sets what value says, or answers what is wrong with it.
  station::Result<station::Done> (*store)(Arguments& arguments, const std::string& value);
};

std::string upper(std::string text) {
  // toupper is undefined for a negative value other than EOF, and a plain char can be negative for
  // a non-ASCII byte, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "A, B or C" of the programs' names, or of their boards'.
std::string listed(std::string_view ProgramBoard::*field) {
  // The member pointer chooses which field of each entry is joined, so the same loop serves the
  // help of both --program and --board.
  const auto programs = results::program_boards();
  std::string list;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    // With three names, i = 1 adds ", " and i = 2, the last, adds " or ", which gives "A, B or C".
    // Two names give "A or B", and a single one gets no separator.
    if (i > 0) list += i + 1 == programs.size() ? " or " : ", ";
    list += programs[i].*field;
  }
  return list;
}

// Before the table, which holds views of them.
const std::string kProgramHelp = "only the runs of " + listed(&ProgramBoard::program);
const std::string kBoardHelp = "only the runs of " + listed(&ProgramBoard::board);

// A row's position is its identity: the parser reports an option by index, and parse_arguments and
// mistake_text use that index here. The rows are also shown in the help from this table, so a new
// option needs only a new row, with a field in Arguments for it to set.
const OptionRow kOptions[] = {
    {{"results", Value::required, {}, "DEST", "the results database"},
     {},
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       // An empty value still counts as given, so "--results=" is refused here and does not fall
       // back on the station's settings.
       arguments.results = value;
       if (value.empty())
         return Failure{"option '--results' needs a database file or a postgresql:// URI"};
       return Done{};
     }},
    {{"json", Value::none, {}, "", "JSON for scripts instead of a table"},
     {Command::list, Command::show, Command::yield, Command::channels, Command::sync,
      Command::migrate},
     [](Arguments& arguments, const std::string&) -> Result<Done> {
       arguments.json = true;
       return Done{};
     }},
    {{"dut",
      Value::required,
      {},
      "ID",
      "only the runs of this board (list, yield, channels, report, export)"},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       arguments.filter.dut = value;
       return Done{};
     }},
    {{"program", Value::required, {}, "NAME", kProgramHelp},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       arguments.filter.program = value;
       return Done{};
     }},
    {{"board", Value::required, {}, "TYPE", kBoardHelp},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       arguments.filter.board = value;
       return Done{};
     }},
    {{"bench", Value::required, {}, "PATH", "only the runs on this bench (as the report names it)"},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       arguments.filter.bench = value;
       return Done{};
     }},
    {{"station", Value::required, {}, "HOST", "only the runs of this station"},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       arguments.filter.station = value;
       return Done{};
     }},
    {{"outcome",
      Value::required,
      {},
      "WHAT",
      "only the runs that ended PASS, FAIL, ERROR or ABORTED"},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       // The case of the word does not matter: "fail" is stored as "FAIL". The refusal quotes the
       // value as it was typed.
       const std::string outcome = upper(value);
       arguments.filter.outcome = outcome;
       if (outcome != "PASS" && outcome != "FAIL" && outcome != "ERROR" && outcome != "ABORTED")
         return Failure{"'" + value + "' is not an outcome: give PASS, FAIL, ERROR or ABORTED"};
       return Done{};
     }},
    {{"since",
      Value::required,
      {},
      "TIME",
      "only the runs started at or after TIME (UTC, 2026-12-24[T08:30])"},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       // A bare day starts at its midnight: 2026-12-24 becomes 2026-12-24T00:00:00.000Z, which is
       // itself inside the range.
       const auto bound = results::parse_time_bound(value, false);
       arguments.filter.since = bound ? *bound : std::string();
       if (!bound) return bound.failure();
       return Done{};
     }},
    {{"until",
      Value::required,
      {},
      "TIME",
      "only the runs started before TIME (a day: up to its end)"},
     kFiltered,
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       // The bound is exclusive, so 2026-12-24 becomes 2026-12-25T00:00:00.000Z to take in the
       // whole day, while 2026-12-24T08:30 stays at that minute.
       const auto bound = results::parse_time_bound(value, true);
       arguments.filter.until = bound ? *bound : std::string();
       if (!bound) return bound.failure();
       return Done{};
     }},
    {{"limit", Value::required, {}, "N", "list, report: at most N runs (50; 0 for all)"},
     {Command::list, Command::report},
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       char* end = nullptr;
       // strtoull sets errno on overflow but does not clear it on success, so an earlier error
       // would otherwise be taken for a bad number.
       errno = 0;
       const unsigned long long limit = std::strtoull(value.c_str(), &end, 10);
       arguments.limit = static_cast<std::size_t>(limit);
       // Each test catches something strtoull lets through: empty text reads as 0, which here
       // would mean all runs; "12x" stops at the x, so end is not at the terminator; too large a
       // number shows only in errno; and "-1" would wrap round to a huge count.
       if (value.empty() || *end || errno || value[0] == '-')
         return Failure{"'" + value + "' is not a number of runs: give a whole number (0 for all)"};
       return Done{};
     }},
    {{"by", Value::required, {}, "GROUP", "yield: per program, bench or day"},
     {Command::yield},
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       // The words are matched exactly, in lower case, unlike those of --outcome.
       if (value == "program") {
         arguments.by = results::YieldGroup::program;
       } else if (value == "bench") {
         arguments.by = results::YieldGroup::bench;
       } else if (value == "day") {
         arguments.by = results::YieldGroup::day;
       } else {
         return Failure{"'" + value +
                        "' is not a grouping of the yield: give program, bench or day"};
       }
       return Done{};
     }},
    {{"format", Value::required, {}, "FORM", "export: jsonl (the default) or csv"},
     {Command::export_runs},
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       if (value == "csv") {
         arguments.csv = true;
       } else if (value != "jsonl") {
         return Failure{"'" + value + "' is not an export format: give jsonl or csv"};
       }
       return Done{};
     }},
    {{"html", Value::required, {}, "FILE", "report: write the page to FILE"},
     {Command::report},
     [](Arguments& arguments, const std::string& value) -> Result<Done> {
       arguments.html_file = value;
       if (value.empty()) return Failure{"option '--html' needs a file name for the page"};
       return Done{};
     }},
    {{"help", Value::none, {}, "", "display this help and exit"},
     {},
     [](Arguments& arguments, const std::string&) -> Result<Done> {
       // Only a flag is set here; parse_arguments sees it once all the words are parsed, and
       // returns before it asks for a command.
       arguments.help = true;
       return Done{};
     }},
    {{"version", Value::none, {}, "", "output version information and exit"},
     {},
     [](Arguments& arguments, const std::string&) -> Result<Done> {
       arguments.version = true;
       return Done{};
     }},
};

// Copies the options in table order, which keeps the parser's indexes valid for kOptions.
// Filtering or sorting here would make the callback store values through the wrong row.
std::vector<command_line::Option> parser_options() {
  std::vector<command_line::Option> options;
  for (const auto& row : kOptions) options.push_back(row.option);
  return options;
}

// Words a parser mistake for the user; parse_arguments then marks it as a usage mistake.
std::string mistake_text(const command_line::Mistake& mistake) {
  switch (mistake.kind) {
    case command_line::Mistake::Kind::ambiguous:
      return "option '--" + mistake.name + "' is ambiguous";
    case command_line::Mistake::Kind::unknown:
      return "unrecognized option '" + mistake.word + "'";
    case command_line::Mistake::Kind::unwanted_value:
      // The name comes from the table, so an abbreviated option is reported by its full name.
      return "option '--" + std::string(kOptions[mistake.option].option.name) + "' takes no value";
    case command_line::Mistake::Kind::short_option:
      // There are no short options; the word getopt_long was in may be the one before.
      return "invalid option -- '" + std::string(1, mistake.letter) + "'";
    case command_line::Mistake::Kind::missing_value:
    case command_line::Mistake::Kind::repeated:
      break;
  }
  return "option '" + mistake.word + "' needs a value";
}

// The reverse of the lookup in parse_arguments, for messages that name the command. The "?" is
// reached only by a command that kCommands lacks.
const char* command_name(Command command) {
  for (const auto& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "?";
}

}  // namespace

// Works in stages, and the first mistake found ends it: the parser's own, then a value that a
// store refused, then the command, its operands, and last the options that do not suit it. On
// success command is set, unless help or version was asked for; a caller has to look at those two
// flags before it reads command.
station::Result<Arguments> parse_arguments(const std::vector<std::string>& words) {
  // Every mistake here is the user's on the command line.
  const auto refused = [](std::string why) { return station::Failure{std::move(why), true}; };
  Arguments arguments;
  // Which options were given for which commands, checked once the command is known.
  std::vector<const OptionRow*> given;
  const auto parsed = command_line::parse(kName, parser_options(), words,
                                          [&](std::size_t option, const char* value) {
                                            const OptionRow& row = kOptions[option];
                                            // Options meant for every command are left out,
                                            // because the check at the end looks for the command
                                            // in the row's list and would refuse on an empty one.
                                            if (!row.commands.empty()) given.push_back(&row);
                                            // An option without a value arrives as a null pointer,
                                            // from which no std::string may be built, so it is
                                            // passed on as empty text. The text returned tells the
                                            // parser what was wrong with the value.
                                            return row.store(arguments, value ? value : "").why();
                                          });
  if (parsed.mistake) return refused(mistake_text(*parsed.mistake));
  if (!parsed.error.empty()) return refused(parsed.error);
  // Has to come before the command checks, so that "--help" works alone. It comes after the
  // parser's mistakes, so an unknown option beside --help is still refused.
  if (arguments.help || arguments.version) return arguments;
  const std::vector<std::string>& operands = parsed.operands;
  if (operands.empty())
    return refused(
        "no command given: list, show, yield, channels, report, export, sync or migrate");
  for (const auto& entry : kCommands) {
    // The whole word has to match: options may be abbreviated, commands may not. When nothing
    // matches, command stays empty and the next check refuses the word.
    if (operands[0] == entry.name) arguments.command = entry.command;
  }
  if (!arguments.command)
    return refused(
        "'" + operands[0] +
        "' is not a command: list, show, yield, channels, report, export, sync or migrate");
  const Command command = *arguments.command;
  if (command == Command::show) {
    // An empty id is refused too: show finds a run by the start of its id, and every id starts
    // with empty text.
    if (operands.size() != 2 || operands[1].empty())
      return refused("'show' takes one run id (or the start of one), as 'list' shows it");
    arguments.run_id = operands[1];
  } else if (operands.size() > 1)
    return refused(std::string("'") + command_name(command) + "' takes no operand ('" +
                   operands[1] + "')");

  // This has to wait until now because an option may stand before its command, as in "--limit=5
  // sync". The row of limit lists only list and report, so sync is refused with the option's name.
  for (const OptionRow* row : given) {
    if (std::find(row->commands.begin(), row->commands.end(), command) == row->commands.end())
      return refused("option '" + command_line::synopsis({.name = row->option.name}) +
                     "' is not for '" + command_name(command) + "'");
  }
  // The one option that a command cannot do without. An empty file name was already refused when
  // it was stored.
  if (command == Command::report && !arguments.html_file)
    return refused("'report' writes a page: give it --html=FILE");
  return arguments;
}

// The option lines are made from the table and follow it by themselves. The command lines are
// written by hand, as are the lists in the two messages of parse_arguments about a missing or
// unknown command, so a new command has to be added to each.
std::string help_text(const std::string& executable) {
  return std::string("Usage: ") + kName +
         " [--results=DEST] COMMAND [OPTION]...\n"
         "The bench-test runs kept in a results database, and what they say.\n"
         "DEST is a SQLite file or a postgresql:// URI; without --results, the station's settings\n"
         "name it (station.toml).\n"
         "\n"
         "Commands:\n"
         "  list            the latest runs, newest first\n"
         "  show RUN        one run's report, as JSON (RUN: its id, or the start of it)\n"
         "  yield           runs, passed, failed, errors, aborted and first-pass yield\n"
         "  channels        the failures of each channel of a board type, most failing first\n"
         "  report          the line's page: yield per day and program, failing channels, the\n"
         "                  latest runs, written to --html=FILE\n"
         "  export          every run of the filter, oldest first, as JSON lines or CSV\n"
         "  sync            send the runs waiting in the station's queue\n"
         "  migrate         make or upgrade the database's schema\n"
         "\n"
         "Options:\n" +
         command_line::help_lines(parser_options()) + "\n" +
         station::documentation_line(kName, executable);
}

// BENCH_PROJECT and BENCH_VERSION are joined to their neighbours by the compiler, which works only
// while both macros are string literals.
std::string version_text() {
  return std::string(kName) + " (" BENCH_PROJECT ") " BENCH_VERSION
                              "\n"
                              "Copyright (C) 2026 the " BENCH_PROJECT
                              " developers\n"
                              "License GPL-2.0-or-later: GNU GPL version 2 or later "
                              "<https://www.gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
                              "This is free software: you are free to change and redistribute "
                              "it.\n"
                              "There is NO WARRANTY, to the extent permitted by law.\n";
}

// Adds the program's name in front and the final line end, so error should bring neither. For "no
// command given" the first line reads "benchstation-results: no command given".
std::string usage_error_text(const std::string& error) {
  return std::string(kName) + ": " + error + "\nTry '" + kName + " --help' for more information.\n";
}

}  // namespace results_command
