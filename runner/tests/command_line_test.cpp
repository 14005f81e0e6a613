// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using runner::CommandLineProgram;
using runner::parse_command_line;

// Checks the command-line parser and the help, version and error texts against two made-up
// programs, one that takes --uio and one with a poll loop that takes --passes and --seconds. Most
// tests walk a table of argument lists and compare the outcome with an exact string, so a reworded
// message has to be changed here too. Each failed comparison prints the arguments or the text that
// caused it.
const CommandLineProgram kRelayProgram{"relaytest16", "Tests a relay board.", true};
const CommandLineProgram kPollProgram{"cospoll", "Watches an input board.", false, true};

// Flattens the options into one line, so that every case also checks the options it did not give.
// An absent value shows as "-": --sim alone is "sim bench=-", which keeps it apart from a real
// board.
std::string describe(const runner::Options& o) {
  return std::string(o.sim ? "sim" : "real") + " bench=" + o.bench_file.value_or("-") +
         (o.fast ? " fast" : "") + " trace=" + o.trace_file.value_or("-") +
         " uio=" + o.uio_device.value_or("-");
}

// The pairs of cases matter here. --sim takes the next word as its bench only when that word is
// not an option, so "--sim --fast" leaves the bench unset. --trace must have a value and takes
// whatever follows, so "--trace --sim" names a file "--sim" and the run stays on the real board. A
// shortened name works once it fits a single option: --si is enough, as --s would fit --status
// too.
TEST(CommandLine, ReadsTheOptionsTheGnuWay) {
  const struct {
    std::vector<std::string> arguments;
    const char* options;
  } cases[] = {
      {{}, "real bench=- trace=- uio=-"},
      {{"--sim"}, "sim bench=- trace=- uio=-"},
      {{"--sim=b.toml", "--fast"}, "sim bench=b.toml fast trace=- uio=-"},
      {{"--sim", "b.toml", "--fast"}, "sim bench=b.toml fast trace=- uio=-"},
      {{"--sim", "--fast"}, "sim bench=- fast trace=- uio=-"},
      {{"--fast", "--sim"}, "sim bench=- fast trace=- uio=-"},
      {{"--trace", "run.trace", "--sim"}, "sim bench=- trace=run.trace uio=-"},
      {{"--trace=run.trace", "--sim", "b.toml"}, "sim bench=b.toml trace=run.trace uio=-"},
      {{"--si", "b.toml", "--fa", "--tr=t"}, "sim bench=b.toml fast trace=t uio=-"},
      {{"--sim", "--"}, "sim bench=- trace=- uio=-"},
      {{"--uio", "/dev/uio0"}, "real bench=- trace=- uio=/dev/uio0"},
      {{"--u=/dev/uio1", "--trace", "--sim"}, "real bench=- trace=--sim uio=/dev/uio1"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_command_line(kRelayProgram, c.arguments);
    // An assertion, not an expectation, because the next line reads the parsed value. The first
    // case refused ends the whole test, and the cases after it are not tried.
    ASSERT_TRUE(parsed) << testing::PrintToString(c.arguments) << ": " << parsed.why();
    EXPECT_EQ(describe(*parsed), c.options) << testing::PrintToString(c.arguments);
  }
}

// Each case names its program, because the same words can fail differently: --s=5 could be --sim
// or --status for both, and also --seconds for the polling one. A shortened option is reported by
// its full name once it is resolved (--tra as '--trace') and as typed when it is not (--u).
// Repeats are counted after resolving, so --trace=a with --tr b is one option given twice.
TEST(CommandLine, NamesWhatIsWrong) {
  const struct {
    const CommandLineProgram& program;
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {kRelayProgram, {"--fats"}, "unrecognized option '--fats'"},
      {kRelayProgram, {"--sim", "--fats=3"}, "unrecognized option '--fats=3'"},
      {kRelayProgram, {"--fast=yes"}, "option '--fast' doesn't allow an argument"},
      {kRelayProgram, {"--sim", "--tra"}, "option '--trace' requires an argument"},
      {kRelayProgram, {"-s"}, "invalid option -- 's'"},
      {kRelayProgram, {"sim"}, "extra operand 'sim'"},
      {kRelayProgram, {"--sim", "--", "b.toml"}, "extra operand 'b.toml'"},
      {kRelayProgram, {"--sim", "b.toml", "c.toml"}, "extra operand 'c.toml'"},
      {kRelayProgram,
       {"--sim="},
       "option '--sim' needs a bench after '=': --sim=FILE, --sim=NAME or --sim alone"},
      {kRelayProgram, {"--sim", "--trace="}, "option '--trace' needs a file name"},
      {kRelayProgram, {"--uio="}, "option '--uio' needs a device, e.g. --uio=/dev/uio0"},
      {kRelayProgram, {"--fast"}, "--fast needs --sim: the real board runs on the wall clock"},
      {kRelayProgram,
       {"--sim", "--uio=/dev/uio0"},
       "--uio names the real board's interrupt; it has no use with --sim"},
      {kPollProgram, {"--uio=/dev/uio0"}, "unrecognized option '--uio=/dev/uio0'"},
      {kPollProgram, {"--u", "/dev/uio0"}, "unrecognized option '--u'"},
      {kRelayProgram, {"--s"}, "option '--s' is ambiguous; possibilities: '--sim' '--status'"},
      {kPollProgram,
       {"--s=5"},
       "option '--s' is ambiguous; possibilities: '--sim' '--status' '--seconds'"},
      {kRelayProgram,
       {"--sim=a.toml", "--sim=b.toml"},
       "option '--sim' is given twice; give it once"},
      {kRelayProgram, {"--sim", "--fast", "--sim"}, "option '--sim' is given twice; give it once"},
      {kRelayProgram,
       {"--sim", "--trace=a", "--tr", "b"},
       "option '--trace' is given twice; give it once"},
      {kRelayProgram,
       {"--uio=/dev/uio0", "--uio=/dev/uio1"},
       "option '--uio' is given twice; give it once"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_command_line(c.program, c.arguments).why(), c.error)
        << testing::PrintToString(c.arguments);
  }
}

// Covers the options that end up in the keep settings, plus the name given by --dut, in both the
// "=" and the separate-word form.
TEST(CommandLine, TakesWhatTheRunKeeps) {
  const auto relay = parse_command_line(
      kRelayProgram, {"--sim", "--report", "r.json", "--vcd=r.vcd", "--status", "--dut=SN-0042"});
  ASSERT_TRUE(relay) << relay.why();
  EXPECT_EQ(relay->keep.report_file, "r.json");
  EXPECT_EQ(relay->keep.vcd_file, "r.vcd");
  EXPECT_TRUE(relay->keep.status);
  EXPECT_EQ(relay->dut, "SN-0042");
  // Without --passes or --seconds the run has no bound of its own.
  EXPECT_FALSE(relay->keep.passes || relay->keep.seconds_ns);

  const auto poll =
      parse_command_line(kPollProgram, {"--sim", "--passes=100000", "--seconds", "1.5"});
  ASSERT_TRUE(poll) << poll.why();
  EXPECT_EQ(poll->keep.passes, 100000u);
  // Seconds are held as whole nanoseconds, so a fraction survives: 1.5 s is 1,500,000,000 ns.
  EXPECT_EQ(poll->keep.seconds_ns, 1'500'000'000u);

  // A loop bound given to a program without a loop is recognized, even shortened to --sec, and
  // refused with the reason instead of as an unknown option. Zero passes is refused too, as the
  // count starts from 1.
  const struct {
    const CommandLineProgram& program;
    std::vector<std::string> arguments;
    const char* error;
  } refused[] = {
      {kRelayProgram,
       {"--sim", "--passes=10"},
       "option '--passes' ends cospoll's poll loop; relaytest16 has no such loop (its tests end at "
       "the keys they ask for)"},
      {kRelayProgram,
       {"--sec=5"},
       "option '--seconds' ends cospoll's poll loop; relaytest16 has no such loop (its tests end "
       "at "
       "the keys they ask for)"},
      {kPollProgram,
       {"--passes=0"},
       "--passes needs a whole number of passes from 1, e.g. --passes=100000 (not '0')"},
      {kRelayProgram,
       {"--dut=SN\n42"},
       "--dut holds a control character; give the name without it"},
      {kRelayProgram, {"--report="}, "option '--report' needs a file name"},
      {kRelayProgram, {"--vcd="}, "option '--vcd' needs a file name"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(parse_command_line(c.program, c.arguments).why(), c.error)
        << testing::PrintToString(c.arguments);
  }
  // The relay program's help leaves out --passes although its parser knows the name well enough to
  // explain the refusal.
  EXPECT_EQ(runner::help_text(kRelayProgram).find("--passes"), std::string::npos);
  EXPECT_NE(runner::help_text(kPollProgram).find("\n  --passes=N "), std::string::npos);
}

// The caller passes only the bare message; the program's name in front, the hint and both line
// ends are added here.
TEST(CommandLine, AnErrorPointsAtHelp) {
  EXPECT_EQ(runner::usage_error_text(kRelayProgram, "unrecognized option '--fats'"),
            "relaytest16: unrecognized option '--fats'\n"
            "Try 'relaytest16 --help' for more information.\n");
}

// Two of these lines would be refused without the last option: --fast needs --sim, and --uio has
// no use with it. The checks on combinations must therefore give way to these three requests.
// --vers and --list also show that shortened names work for them.
TEST(CommandLine, HelpVersionAndTheBenchListWinOverTheOtherOptions) {
  auto help = parse_command_line(kRelayProgram, {"--fast", "--help"});
  ASSERT_TRUE(help) << help.why();
  EXPECT_TRUE(help->help);
  auto version = parse_command_line(kRelayProgram, {"--uio=/dev/uio0", "--sim", "--vers"});
  ASSERT_TRUE(version) << version.why();
  EXPECT_TRUE(version->version);
  auto list = parse_command_line(kRelayProgram, {"--fast", "--list"});
  ASSERT_TRUE(list) << list.why();
  EXPECT_TRUE(list->list_benches);
}

TEST(CommandLine, HelpShowsOnlyTheProgramsOwnOptions) {
  const std::string relay = runner::help_text(kRelayProgram);
  // rfind from position 0 can match only at the very start, so this is a prefix test: the usage
  // line and the description must open the text.
  EXPECT_EQ(relay.rfind("Usage: relaytest16 [OPTION]...\nTests a relay board.\n", 0), 0u) << relay;
  const std::string poll = runner::help_text(kPollProgram);
  EXPECT_EQ(poll.rfind("Usage: cospoll [OPTION]...\nWatches an input board.\n", 0), 0u) << poll;
  // The line break and two spaces before the name, and the space after it, tie the match to an
  // option's own row, so a mention inside another option's description does not count.
  for (const char* option : {"--sim[=BENCH]", "--fast", "--trace=FILE", "--help", "--version"}) {
    EXPECT_NE(relay.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_NE(poll.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_NE(relay.find("\n  --uio=DEVICE "), std::string::npos);
  // Searched without the row's spacing, so --uio may not appear even in passing in the help of a
  // program that does not take it.
  EXPECT_EQ(poll.find("--uio"), std::string::npos) << poll;
}

// The first check stops right after the package name, so the version number can change without
// touching this test.
TEST(CommandLine, VersionNamesTheVersionLicenceAndCopyright) {
  const std::string text = runner::version_text(kPollProgram);
  EXPECT_EQ(text.rfind("cospoll (benchstation) ", 0), 0u) << text;
  EXPECT_NE(text.find("\nCopyright (C) "), std::string::npos) << text;
  EXPECT_NE(text.find("\nLicense GPL-2.0-or-later"), std::string::npos) << text;
}

}  // namespace
