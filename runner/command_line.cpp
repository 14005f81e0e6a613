// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include "bench_version.h"
#include "record/record_options.h"
#include "station/manual_page.h"

namespace runner {
namespace {

enum class Argument {
  none,
  required,  // --opt=VALUE or --opt VALUE
  optional,  // --opt, --opt=VALUE, or --opt VALUE when the next word is not an option
};

// One option: how it is written, what --help says of it, which programs offer it and what it sets.
struct OptionRow {
  const char* name;
  Argument argument;
  const char* value_name;                      // in --help
  const char* help;                            // one line
  bool (*offered)(const CommandLineProgram&);  // nullptr: every program
  // value is nullptr when the option was given without one; error is set when it is bad.
  void (*apply)(Options& options, const char* value, std::string& error);
};

bool takes_board_interrupt(const CommandLineProgram& program) {
  return program.takes_board_interrupt;
}

bool polls(const CommandLineProgram& program) {
  return program.polls;
}

const OptionRow kOptions[] = {
    {"sim", Argument::optional, "BENCH",
     "run on a simulated bench: the healthy one, or BENCH (a file or a name)", nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.sim = true;
       if (!value) return;
       options.bench_file = value;
       if (!*value)
         error = "option '--sim' needs a bench after '=': --sim=FILE, --sim=NAME or --sim alone";
     }},
    {"fast", Argument::none, nullptr,
     "with --sim or --replay: bench time only, no wall-clock waits", nullptr,
     [](Options& options, const char*, std::string&) { options.fast = true; }},
    {"uio", Argument::required, "DEVICE",
     "the real board's interrupt (IRQ 5) through UIO, e.g. /dev/uio0", &takes_board_interrupt,
     [](Options& options, const char* value, std::string& error) {
       options.uio_device = value;
       if (!*value) error = "option '--uio' needs a device, e.g. --uio=/dev/uio0";
     }},
    {"trace", Argument::required, "FILE", "write every port access to FILE as the run goes",
     nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.trace_file = value;
       if (!*value) error = "option '--trace' needs a file name";
     }},
    {"replay", Argument::required, "FILE",
     "replay the run recorded in FILE (a --trace file): no bench, no board", nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.replay_file = value;
       if (!*value) error = "option '--replay' needs a file name";
     }},
    {"list-benches", Argument::none, nullptr, "list the shipped benches, for --sim=NAME", nullptr,
     [](Options& options, const char*, std::string&) { options.list_benches = true; }},
    {"report", Argument::required, "FILE", "write a JSON report of the run to FILE when it ends",
     nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.report_file = value;
       if (!*value) error = "option '--report' needs a file name";
     }},
    {"html", Argument::required, "FILE",
     "write the run's report as a web page (HTML) to FILE when it ends", nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.html_file = value;
       if (!*value) error = "option '--html' needs a file name";
     }},
    {"vcd", Argument::required, "FILE", "write the board's lines to FILE as a waveform (VCD)",
     nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.vcd_file = value;
       if (!*value) error = "option '--vcd' needs a file name";
     }},
    {"status", Argument::none, nullptr, "exit with status 1 when a test failed", nullptr,
     [](Options& options, const char*, std::string&) { options.status = true; }},
    {"dut", Argument::required, "ID", "the board's serial or name, for the report", nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.dut = value;
       error = record::check_dut(value);
     }},
    {"results", Argument::required, "DEST",
     "record the run in the results database DEST (a file, or a postgresql:// URI)", nullptr,
     [](Options& options, const char* value, std::string& error) {
       options.results = value;
       if (!*value) error = "option '--results' needs a database file or a postgresql:// URI";
     }},
    {"passes", Argument::required, "N", "end the poll loop after N passes", &polls,
     [](Options& options, const char* value, std::string& error) {
       error = record::parse_passes(value, options.passes.emplace());
     }},
    {"seconds", Argument::required, "S", "end the poll loop after S seconds of bench time", &polls,
     [](Options& options, const char* value, std::string& error) {
       error = record::parse_seconds(value, options.seconds_ns.emplace());
     }},
    {"help", Argument::none, nullptr, "display this help and exit", nullptr,
     [](Options& options, const char*, std::string&) { options.help = true; }},
    {"version", Argument::none, nullptr, "output version information and exit", nullptr,
     [](Options& options, const char*, std::string&) { options.version = true; }},
};

// getopt_long tells options apart by this value; above every short option's character.
constexpr int kFirstLongValue = 256;

std::vector<const OptionRow*> offered_options(const CommandLineProgram& program) {
  std::vector<const OptionRow*> offered;
  for (const auto& row : kOptions) {
    if (!row.offered || row.offered(program)) offered.push_back(&row);
  }
  return offered;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// getopt_long says only '?' for both an unknown and an ambiguous long option; which one it was,
// and the candidates, are worked out here as glibc would have printed them.
std::string bad_long_option(const CommandLineProgram& program,
                            const std::vector<const OptionRow*>& offered, const std::string& word) {
  const std::string name = word.substr(2, word.find('=') - 2);
  std::string candidates;
  int count = 0;
  for (const auto* row : offered) {
    if (std::strncmp(row->name, name.c_str(), name.size()) == 0) {
      candidates += " '--" + std::string(row->name) + "'";
      ++count;
    }
  }
  if (count > 1 && !name.empty()) {
    return "option " + quoted("--" + name) + " is ambiguous; possibilities:" + candidates;
  }
  // A bound of the poll loop, given to a program that has none, deserves more than "unrecognized".
  for (const auto& row : kOptions) {
    if (row.offered == &polls && !program.polls && !name.empty() &&
        std::strncmp(row.name, name.c_str(), name.size()) == 0) {
      return "option " + quoted(std::string("--") + row.name) + " ends cospoll's poll loop; " +
             program.name + " has no such loop (its tests end at the keys they ask for)";
    }
  }
  return "unrecognized option " + quoted(word);
}

std::string option_synopsis(const OptionRow& row) {
  std::string text = std::string("--") + row.name;
  if (row.argument == Argument::required) text += std::string("=") + row.value_name;
  if (row.argument == Argument::optional) text += std::string("[=") + row.value_name + "]";
  return text;
}

}  // namespace

ParseResult parse_command_line(const CommandLineProgram& program,
                               const std::vector<std::string>& arguments) {
  ParseResult result;
  const auto offered = offered_options(program);
  std::vector<option> long_options;
  for (std::size_t i = 0; i < offered.size(); ++i) {
    const int has_arg = offered[i]->argument == Argument::none       ? no_argument
                        : offered[i]->argument == Argument::required ? required_argument
                                                                     : optional_argument;
    long_options.push_back(
        {offered[i]->name, has_arg, nullptr, kFirstLongValue + static_cast<int>(i)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  // getopt_long may reorder its argv; it gets copies of the words.
  std::vector<std::string> words{program.name};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  optind = 0;  // glibc: start afresh, as for a new program
  opterr = 0;  // the messages are ours, so they can name the program as the rest do
  std::string& error = result.error;
  std::set<std::string_view> given;
  while (error.empty()) {
    const int found = getopt_long(argc, argv.data(), ":", long_options.data(), nullptr);
    if (found == -1) break;
    if (found == '?' && optopt == 0) {
      error = bad_long_option(program, offered, argv[optind - 1]);
    } else if (found == '?' && optopt >= kFirstLongValue) {
      error = "option " + quoted(std::string("--") + offered[optopt - kFirstLongValue]->name) +
              " doesn't allow an argument";
    } else if (found == '?') {
      error = "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt)));
    } else if (found == ':') {
      error = "option " + quoted(std::string("--") + offered[optopt - kFirstLongValue]->name) +
              " requires an argument";
    } else {
      const OptionRow& row = *offered[found - kFirstLongValue];
      // Two benches or two trace files cannot both be meant; taking the last would hide that.
      if (row.argument != Argument::none && !given.insert(row.name).second) {
        error = "option " + quoted(std::string("--") + row.name) + " is given twice; give it once";
        break;
      }
      const char* value = optarg;
      // An optional value may also be the next word, as long as that word is no option.
      if (row.argument == Argument::optional && !value && optind < argc && argv[optind][0] != '-') {
        value = argv[optind++];
      }
      row.apply(result.options, value, error);
    }
  }
  if (!error.empty()) return result;
  if (optind < argc) {
    error = "extra operand " + quoted(argv[optind]);
    return result;
  }

  const Options& options = result.options;
  if (options.help || options.version || options.list_benches) return result;
  if (options.replay_file) {
    // The recording holds the bench or board, the keys and where the poll loops ended.
    const char* taken = options.sim          ? "--sim"
                        : options.uio_device ? "--uio"
                        : options.trace_file ? "--trace"
                        : options.passes     ? "--passes"
                        : options.seconds_ns ? "--seconds"
                        : options.dut        ? "--dut"
                                             : nullptr;
    if (taken)
      error = std::string(taken) +
              " has no use with --replay: the recording holds what the run "
              "met; leave it out";
  } else if (options.sim && options.uio_device) {
    error = "--uio names the real board's interrupt; it has no use with --sim";
  } else if (!options.sim && options.fast) {
    error = "--fast needs --sim: the real board runs on the wall clock";
  }
  return result;
}

std::string usage_error_text(const CommandLineProgram& program, const std::string& error) {
  return program.name + ": " + error + "\nTry '" + program.name +
         " --help' for more information.\n";
}

std::string help_text(const CommandLineProgram& program, const std::string& executable) {
  const auto offered = offered_options(program);
  std::size_t width = 0;
  for (const auto* row : offered) width = std::max(width, option_synopsis(*row).size());
  std::string text = "Usage: " + program.name + " [OPTION]...\n" + program.description +
                     "\nWithout --sim it drives the real board.\n\n";
  for (const auto* row : offered) {
    const std::string synopsis = option_synopsis(*row);
    text += "  " + synopsis + std::string(width - synopsis.size() + 2, ' ') + row->help + "\n";
  }
  text += "\n" + station::documentation_line(program.name, executable);
  return text;
}

std::string version_text(const CommandLineProgram& program) {
  return program.name + " (" BENCH_PROJECT ") " BENCH_VERSION
                        "\n"
                        "Copyright (C) 2026 the " BENCH_PROJECT
                        " developers\n"
                        "License GPL-2.0-or-later: GNU GPL version 2 or later "
                        "<https://www.gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
                        "This is free software: you are free to change and redistribute it.\n"
                        "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace runner
