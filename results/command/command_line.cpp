// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/command/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>

#include "bench_version.h"
#include "results/clock_text.h"
#include "station/manual_page.h"

namespace results_command {
namespace {

constexpr const char* kName = "benchstation-results";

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

// Which commands take an option; empty: every one.
struct OptionUse {
  const char* name;
  std::vector<Command> commands;
};

const std::vector<Command> kFiltered = {Command::list, Command::yield, Command::channels,
                                        Command::report, Command::export_runs};

enum Key {
  kResults = 256,
  kJson,
  kDut,
  kProgram,
  kBoard,
  kBench,
  kStation,
  kOutcome,
  kSince,
  kUntil,
  kLimit,
  kBy,
  kFormat,
  kHtml,
  kHelp,
  kVersion,
};

const option kLongOptions[] = {
    {"results", required_argument, nullptr, kResults},
    {"json", no_argument, nullptr, kJson},
    {"dut", required_argument, nullptr, kDut},
    {"program", required_argument, nullptr, kProgram},
    {"board", required_argument, nullptr, kBoard},
    {"bench", required_argument, nullptr, kBench},
    {"station", required_argument, nullptr, kStation},
    {"outcome", required_argument, nullptr, kOutcome},
    {"since", required_argument, nullptr, kSince},
    {"until", required_argument, nullptr, kUntil},
    {"limit", required_argument, nullptr, kLimit},
    {"by", required_argument, nullptr, kBy},
    {"format", required_argument, nullptr, kFormat},
    {"html", required_argument, nullptr, kHtml},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

const char* command_name(Command command) {
  for (const auto& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "?";
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ParseResult parse_arguments(const std::vector<std::string>& words) {
  ParseResult result;
  Arguments& arguments = result.arguments;
  std::vector<std::string> storage = {kName};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Which commands the options given are for, checked once the command is known.
  std::vector<std::pair<std::string, std::vector<Command>>> given;
  opterr = 0;
  optind = 0;
  for (;;) {
    int index = -1;
    const int key =
        getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "", kLongOptions, &index);
    if (key == -1) break;
    const std::string value = optarg ? optarg : "";
    const std::string option_name = index >= 0 ? std::string("--") + kLongOptions[index].name : "";
    std::string& error = result.error;
    switch (key) {
      case kResults:
        arguments.results = value;
        if (value.empty())
          error = "option '--results' needs a database file or a postgresql:// URI";
        break;
      case kJson:
        arguments.json = true;
        given.push_back({option_name,
                         {Command::list, Command::show, Command::yield, Command::channels,
                          Command::sync, Command::migrate}});
        break;
      case kDut:
        arguments.filter.dut = value;
        given.push_back({option_name, kFiltered});
        break;
      case kProgram:
        arguments.filter.program = value;
        given.push_back({option_name, kFiltered});
        break;
      case kBoard:
        arguments.filter.board = value;
        given.push_back({option_name, kFiltered});
        break;
      case kBench:
        arguments.filter.bench = value;
        given.push_back({option_name, kFiltered});
        break;
      case kStation:
        arguments.filter.station = value;
        given.push_back({option_name, kFiltered});
        break;
      case kOutcome: {
        const std::string outcome = upper(value);
        if (outcome != "PASS" && outcome != "FAIL" && outcome != "ERROR" && outcome != "ABORTED")
          error = "'" + value + "' is not an outcome: give PASS, FAIL, ERROR or ABORTED";
        arguments.filter.outcome = outcome;
        given.push_back({option_name, kFiltered});
        break;
      }
      case kSince:
      case kUntil: {
        std::string bound;
        error = results::parse_time_bound(value, key == kUntil, bound);
        (key == kSince ? arguments.filter.since : arguments.filter.until) = bound;
        given.push_back({option_name, kFiltered});
        break;
      }
      case kLimit: {
        char* end = nullptr;
        errno = 0;
        const unsigned long long limit = std::strtoull(value.c_str(), &end, 10);
        if (value.empty() || *end || errno || value[0] == '-')
          error = "'" + value + "' is not a number of runs: give a whole number (0 for all)";
        arguments.limit = static_cast<std::size_t>(limit);
        given.push_back({option_name, {Command::list, Command::report}});
        break;
      }
      case kBy:
        if (value == "program") {
          arguments.by = results::YieldGroup::program;
        } else if (value == "bench") {
          arguments.by = results::YieldGroup::bench;
        } else if (value == "day") {
          arguments.by = results::YieldGroup::day;
        } else {
          error = "'" + value + "' is not a grouping of the yield: give program, bench or day";
        }
        given.push_back({option_name, {Command::yield}});
        break;
      case kFormat:
        if (value == "csv") {
          arguments.csv = true;
        } else if (value != "jsonl") {
          error = "'" + value + "' is not an export format: give jsonl or csv";
        }
        given.push_back({option_name, {Command::export_runs}});
        break;
      case kHtml:
        arguments.html_file = value;
        if (value.empty()) error = "option '--html' needs a file name for the page";
        given.push_back({option_name, {Command::report}});
        break;
      case kHelp:
        arguments.help = true;
        break;
      case kVersion:
        arguments.version = true;
        break;
      default: {
        const std::string word = argv[optind - 1] ? argv[optind - 1] : "";
        if (optopt)
          error = "option '" + word + "' needs a value";
        else if (word.rfind("--", 0) == 0)
          error = "unrecognized option '" + word + "'";
        else
          error = "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
        if (word.rfind("--", 0) == 0 && optopt == 0) {
          // getopt_long says '?' for an ambiguous abbreviation too.
          const std::string name = word.substr(2, word.find('=') - 2);
          int matches = 0;
          for (const option* o = kLongOptions; o->name; ++o)
            matches += std::strncmp(o->name, name.c_str(), name.size()) == 0;
          if (matches > 1) error = "option '--" + name + "' is ambiguous";
        }
      }
    }
    if (!result.error.empty()) return result;
  }
  if (arguments.help || arguments.version) return result;
  // getopt_long has moved the operands behind the options.
  std::vector<std::string> operands(argv.begin() + optind, argv.end() - 1);
  if (operands.empty()) {
    result.error = "no command given: list, show, yield, channels, report, export, sync or migrate";
    return result;
  }
  for (const auto& entry : kCommands) {
    if (operands[0] == entry.name) arguments.command = entry.command;
  }
  if (!arguments.command) {
    result.error =
        "'" + operands[0] +
        "' is not a command: list, show, yield, channels, report, export, sync or migrate";
    return result;
  }
  const Command command = *arguments.command;
  if (command == Command::show) {
    if (operands.size() != 2 || operands[1].empty()) {
      result.error = "'show' takes one run id (or the start of one), as 'list' shows it";
      return result;
    }
    arguments.run_id = operands[1];
  } else if (operands.size() > 1) {
    result.error =
        std::string("'") + command_name(command) + "' takes no operand ('" + operands[1] + "')";
    return result;
  }
  for (const auto& [name, commands] : given) {
    if (std::find(commands.begin(), commands.end(), command) == commands.end()) {
      result.error = "option '" + name + "' is not for '" + command_name(command) + "'";
      return result;
    }
  }
  if (command == Command::report && !arguments.html_file)
    result.error = "'report' writes a page: give it --html=FILE";
  return result;
}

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
         "Options:\n"
         "  --results=DEST  the results database\n"
         "  --json          JSON for scripts instead of a table\n"
         "  --dut=ID        only the runs of this board (list, yield, channels, report, export)\n"
         "  --program=NAME  only the runs of relaytest16, relaytest8 or cospoll\n"
         "  --board=TYPE    only the runs of Tervo-16, Tervo-8 or Quarn-16\n"
         "  --bench=PATH    only the runs on this bench (as the report names it)\n"
         "  --station=HOST  only the runs of this station\n"
         "  --outcome=WHAT  only the runs that ended PASS, FAIL, ERROR or ABORTED\n"
         "  --since=TIME    only the runs started at or after TIME (UTC, 2026-12-24[T08:30])\n"
         "  --until=TIME    only the runs started before TIME (a day: up to its end)\n"
         "  --limit=N       list, report: at most N runs (50; 0 for all)\n"
         "  --by=GROUP      yield: per program, bench or day\n"
         "  --format=FORM   export: jsonl (the default) or csv\n"
         "  --html=FILE     report: write the page to FILE\n"
         "  --help          display this help and exit\n"
         "  --version       output version information and exit\n"
         "\n" +
         station::documentation_line(kName, executable);
}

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

std::string usage_error_text(const std::string& error) {
  return std::string(kName) + ": " + error + "\nTry '" + kName + " --help' for more information.\n";
}

}  // namespace results_command
