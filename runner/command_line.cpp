// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/command_line.h"

#include <string_view>

#include "bench_version.h"
#include "command_line/option_parser.h"
#include "record/record_options.h"
#include "station/manual_page.h"

namespace runner {
namespace {

using Argument = command_line::Value;
using station::Done;
using station::Failure;
using station::Result;

// One option: how it is written, what --help says of it, which programs offer it and what it sets.
struct OptionRow {
  // Written without the leading dashes; mistake_text puts them back when it names the option.
  const char* name;
  Argument argument;
  // Left nullptr by options that take no value; parser_options hands the parser an empty string in
  // its place.
  const char* value_name;                      // in --help
  const char* help;                            // one line
  // Decides whether the option exists at all for a program. mistake_text also compares this
  // pointer with &polls, to recognize the bounds of the poll loop.
  bool (*offered)(const CommandLineProgram&);  // nullptr: every program
  // value is nullptr when the option was given without one; the line that says what is wrong
  // with a bad one.
  Result<Done> (*apply)(Options& options, const char* value);
};

bool takes_board_interrupt(const CommandLineProgram& program) {
  return program.takes_board_interrupt;
}

// Its address is an identity as well as a test: a row with an equivalent function of another name
// would still be filtered, but mistake_text would no longer explain it to a program without a poll
// loop.
bool polls(const CommandLineProgram& program) {
  return program.polls;
}

// The one list behind parsing, --help and the error texts, so a new row reaches all three. The
// lambdas capture nothing, which lets them convert to the plain function pointer in OptionRow;
// what they set goes through the Options reference.
const OptionRow kOptions[] = {
    {"sim", Argument::optional, "BENCH",
     "run on a simulated bench: the healthy one, or BENCH (a file or a name)", nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.sim = true;
       // A bare --sim arrives as nullptr and leaves bench_file unset, while "--sim=" arrives as an
       // empty string and is refused below.
       if (!value) return Done{};
       options.bench_file = value;
       if (!*value)
         return Failure{
             "option '--sim' needs a bench after '=': --sim=FILE, --sim=NAME or --sim alone"};
       return Done{};
     }},
    {"fast", Argument::none, nullptr,
     "with --sim or --replay: bench time only, no wall-clock waits", nullptr,
     [](Options& options, const char*) -> Result<Done> {
       options.fast = true;
       return Done{};
     }},
    {"uio", Argument::required, "DEVICE",
     "the real board's interrupt (IRQ 5) through UIO, e.g. /dev/uio0", &takes_board_interrupt,
     [](Options& options, const char* value) -> Result<Done> {
       options.uio_device = value;
       // Only "--uio=" or an empty argument gets here with an empty value; an option with no value
       // after it is the parser's missing_value mistake. The other options that need a file or
       // destination make the same test.
       if (!*value) return Failure{"option '--uio' needs a device, e.g. --uio=/dev/uio0"};
       return Done{};
     }},
    {"trace", Argument::required, "FILE", "write every port access to FILE as the run goes",
     nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.trace_file = value;
       if (!*value) return Failure{"option '--trace' needs a file name"};
       return Done{};
     }},
    {"replay", Argument::required, "FILE",
     "replay the run recorded in FILE (a --trace file): no bench, no board", nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.replay_file = value;
       if (!*value) return Failure{"option '--replay' needs a file name"};
       return Done{};
     }},
    {"list-benches", Argument::none, nullptr, "list the shipped benches, for --sim=NAME", nullptr,
     [](Options& options, const char*) -> Result<Done> {
       options.list_benches = true;
       return Done{};
     }},
    {"report", Argument::required, "FILE", "write a JSON report of the run to FILE when it ends",
     nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.keep.report_file = value;
       if (!*value) return Failure{"option '--report' needs a file name"};
       return Done{};
     }},
    {"html", Argument::required, "FILE",
     "write the run's report as a web page (HTML) to FILE when it ends", nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.keep.html_file = value;
       if (!*value) return Failure{"option '--html' needs a file name"};
       return Done{};
     }},
    {"vcd", Argument::required, "FILE", "write the board's lines to FILE as a waveform (VCD)",
     nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.keep.vcd_file = value;
       if (!*value) return Failure{"option '--vcd' needs a file name"};
       return Done{};
     }},
    {"status", Argument::none, nullptr, "exit with status 1 when a test failed", nullptr,
     [](Options& options, const char*) -> Result<Done> {
       options.keep.status = true;
       return Done{};
     }},
    {"dut", Argument::required, "ID", "the board's serial or name, for the report", nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.dut = value;
       // The identifier's form is judged by check_dut, whose result is passed on unchanged as this
       // option's own.
       return record::check_dut(value);
     }},
    {"results", Argument::required, "DEST",
     "record the run in the results database DEST (a file, or a postgresql:// URI)", nullptr,
     [](Options& options, const char* value) -> Result<Done> {
       options.results = value;
       if (!*value)
         return Failure{"option '--results' needs a database file or a postgresql:// URI"};
       return Done{};
     }},
    {"passes", Argument::required, "N", "end the poll loop after N passes", &polls,
     [](Options& options, const char* value) -> Result<Done> {
       const auto passes = record::parse_passes(value);
       // The 0 only fills the field when the number was bad; the next line then returns the
       // failure, so the run never starts with it. --seconds below works the same way.
       options.keep.passes = passes ? *passes : 0;
       if (!passes) return passes.failure();
       return Done{};
     }},
    {"seconds", Argument::required, "S", "end the poll loop after S seconds of bench time", &polls,
     [](Options& options, const char* value) -> Result<Done> {
       const auto seconds_ns = record::parse_seconds(value);
       options.keep.seconds_ns = seconds_ns ? *seconds_ns : 0;
       if (!seconds_ns) return seconds_ns.failure();
       return Done{};
     }},
    {"help", Argument::none, nullptr, "display this help and exit", nullptr,
     [](Options& options, const char*) -> Result<Done> {
       options.help = true;
       return Done{};
     }},
    {"version", Argument::none, nullptr, "output version information and exit", nullptr,
     [](Options& options, const char*) -> Result<Done> {
       options.version = true;
       return Done{};
     }},
};

// Keeps the table's order and points into kOptions, which lasts as long as the program. A position
// in this vector is the option number that the parser reports back, so one parse must use the same
// vector throughout.
std::vector<const OptionRow*> offered_options(const CommandLineProgram& program) {
  std::vector<const OptionRow*> offered;
  for (const auto& row : kOptions) {
    // A null pointer means every program, and has to be tested before the call through it.
    if (!row.offered || row.offered(program)) offered.push_back(&row);
  }
  return offered;
}

// The parser's view of the options offered: a bench or a trace file given twice cannot both be
// meant, so an option that takes a value is refused the second time.
std::vector<command_line::Option> parser_options(const std::vector<const OptionRow*>& offered) {
  std::vector<command_line::Option> options;
  options.reserve(offered.size());
  for (const auto* row : offered) {
    // Since --sim may take a value, it falls on the refused side even when bare: "--sim --sim" is
    // a mistake, whereas "--fast --fast" merely sets the flag again.
    options.push_back({.name = row->name,
                       .value = row->argument,
                       .repeat = row->argument == Argument::none ? command_line::Repeat::last_wins
                                                                 : command_line::Repeat::refused,
                       .value_name = row->value_name ? row->value_name : "",
                       .help = row->help});
  }
  return options;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

// Words the parser's finding for the user. The indexes in `mistake` count positions in `offered`,
// so this must be the list from which the parser's options were built.
std::string mistake_text(const CommandLineProgram& program,
                         const std::vector<const OptionRow*>& offered,
                         const command_line::Mistake& mistake) {
  using Kind = command_line::Mistake::Kind;
  // Looked up only in the cases that call it, because an unknown, ambiguous or short option points
  // to no single row. It gives the full name from the table even where the user typed an
  // abbreviation: "--repl" without a file is reported as '--replay'.
  const auto option_name = [&] {
    return quoted(std::string("--") + offered[mistake.option]->name);
  };
  switch (mistake.kind) {
    case Kind::ambiguous: {
      std::string candidates;
      for (const std::size_t i : mistake.candidates)
        candidates += " '--" + std::string(offered[i]->name) + "'";
      // Each candidate brings its own leading space, so none is needed after the colon: "--re"
      // ends in "possibilities: '--replay' '--report' '--results'".
      return "option " + quoted("--" + mistake.name) + " is ambiguous; possibilities:" + candidates;
    }
    case Kind::unknown:
      // A bound of the poll loop, given to a program that has none, deserves more than
      // "unrecognized".
      for (const auto& row : kOptions) {
        // The search covers the whole table, since `offered` has already dropped these rows for
        // such a program. Matching by prefix lets "--sec" be explained as --seconds; the test for
        // an empty name is needed because every string starts with the empty one.
        if (row.offered == &polls && !program.polls && !mistake.name.empty() &&
            std::string_view(row.name).starts_with(mistake.name)) {
          return "option " + quoted(std::string("--") + row.name) + " ends cospoll's poll loop; " +
                 program.name + " has no such loop (its tests end at the keys they ask for)";
        }
      }
      // Quotes the word from the command line rather than a table name, as no row matched it.
      return "unrecognized option " + quoted(mistake.word);
    case Kind::unwanted_value:
      return "option " + option_name() + " doesn't allow an argument";
    case Kind::short_option:
      return "invalid option -- " + quoted(std::string(1, mistake.letter));
    case Kind::missing_value:
      return "option " + option_name() + " requires an argument";
    case Kind::repeated:
      return "option " + option_name() + " is given twice; give it once";
  }
  // Every case above returns, so only a kind without a case of its own would reach this.
  return "";
}

}  // namespace

// Works in two stages: the parser applies options one by one, then the combinations are checked
// once all are known, so the order in which the user gives --sim, --fast or --replay does not
// matter.
station::Result<Options> parse_command_line(const CommandLineProgram& program,
                                            const std::vector<std::string>& arguments) {
  // Every mistake here is the user's on the command line.
  const auto refused = [](std::string why) { return station::Failure{std::move(why), true}; };
  Options options;
  const auto offered = offered_options(program);
  const auto parsed = command_line::parse(program.name, parser_options(offered), arguments,
                                          [&](std::size_t option, const char* value) {
                                            // why() gives the refusal's text, or an empty string
                                            // when the value was accepted; that text is what comes
                                            // back in parsed.error. `options` is filled through
                                            // this callback while the parser is still running.
                                            return offered[option]->apply(options, value).why();
                                          });
  if (parsed.mistake) return refused(mistake_text(program, offered, *parsed.mistake));
  if (!parsed.error.empty()) return refused(parsed.error);
  // No program here takes operands, so the first one is enough to refuse the line.
  if (!parsed.operands.empty()) return refused("extra operand " + quoted(parsed.operands.front()));

  // Placed after the parser's errors but before the combination rules: "--help --fast" is accepted
  // although --fast alone is refused, while "--help" with a stray operand is still a mistake.
  if (options.help || options.version || options.list_benches) return options;
  if (options.replay_file) {
    // The recording holds the bench or board, the keys and where the poll loops ended.
    const char* taken = options.sim               ? "--sim"
                        : options.uio_device      ? "--uio"
                        : options.trace_file      ? "--trace"
                        : options.keep.passes     ? "--passes"
                        : options.keep.seconds_ns ? "--seconds"
                        : options.dut             ? "--dut"
                                                  : nullptr;
    // Only the first conflict in the order above is named: --replay with both --sim and --dut
    // complains of --sim. Options that concern pace or output, such as --fast, --report and
    // --results, are absent from that list and may accompany a replay.
    if (taken)
      return refused(std::string(taken) +
                     " has no use with --replay: the recording holds what the run "
                     "met; leave it out");
  } else if (options.sim && options.uio_device) {
    return refused("--uio names the real board's interrupt; it has no use with --sim");
  } else if (!options.sim && options.fast) {
    // A replay with --fast does not come here, having taken the first branch.
    return refused("--fast needs --sim: the real board runs on the wall clock");
  }
  return options;
}

// `error` comes without the program's name, which is added here, giving two lines: "relaytest8:
// unrecognized option '--foo'" and then the pointer to --help.
std::string usage_error_text(const CommandLineProgram& program, const std::string& error) {
  return program.name + ": " + error + "\nTry '" + program.name +
         " --help' for more information.\n";
}

// Lists the options through the same filter as the parser, so --uio, --passes and --seconds appear
// only for programs that accept them.
std::string help_text(const CommandLineProgram& program, const std::string& executable) {
  return "Usage: " + program.name + " [OPTION]...\n" + program.description +
         "\nWithout --sim it drives the real board.\n\n" +
         command_line::help_lines(parser_options(offered_options(program))) + "\n" +
         station::documentation_line(program.name, executable);
}

// BENCH_PROJECT and BENCH_VERSION must be string literals, because they are joined to their
// neighbours at compile time; only the program's name is added at run time.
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
