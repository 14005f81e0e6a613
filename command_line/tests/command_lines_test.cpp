// SPDX-License-Identifier: GPL-2.0-or-later
// One abbreviation rule, seen from both users of the parser: the same kinds of command line
// (accepted, abbreviated, ambiguous, unknown, missing a value, repeated) read by a program's
// runner and by benchstation-results, each saying its mistakes in its own words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/command/command_line.h"
#include "runner/command_line.h"

namespace {

const runner::CommandLineProgram kRelay{"relaytest16", "Tests a relay board.", true, false};
const runner::CommandLineProgram kPoll{"cospoll", "Watches an input board.", false, true};

std::string text(const std::optional<std::string>& value) {
  return value.value_or("-");
}

// What a program's command line set, or its error.
std::string program_reads(const runner::CommandLineProgram& program,
                          const std::vector<std::string>& words) {
  const auto parsed = runner::parse_command_line(program, words);
  if (!parsed) return "error: " + parsed.why();
  const runner::Options& o = *parsed;
  return std::string(o.sim ? "sim" : "real") + " bench=" + text(o.bench_file) +
         (o.fast ? " fast" : "") + " trace=" + text(o.trace_file) +
         " html=" + text(o.keep.html_file) + (o.keep.status ? " status" : "") +
         " dut=" + text(o.dut) +
         " passes=" + (o.keep.passes ? std::to_string(*o.keep.passes) : "-") +
         (o.help ? " help" : "");
}

TEST(CommandLines, AProgramReadsItsOptions) {
  const struct {
    const runner::CommandLineProgram& program;
    std::vector<std::string> words;
    const char* reads;
  } cases[] = {
      // accepted
      {kRelay, {"--sim=b.toml", "--fast"}, "sim bench=b.toml fast trace=- html=- dut=- passes=-"},
      {kRelay, {"--sim", "b.toml"}, "sim bench=b.toml trace=- html=- dut=- passes=-"},
      {kRelay, {"--sim", "--trace", "t"}, "sim bench=- trace=t html=- dut=- passes=-"},
      {kPoll, {"--sim", "--passes", "7"}, "sim bench=- trace=- html=- dut=- passes=7"},
      {kRelay, {"--sim", "--", "--fast"}, "error: extra operand '--fast'"},
      // abbreviated: a name that begins one option only, or names one exactly
      {kRelay, {"--si", "--fa", "--tr=t"}, "sim bench=- fast trace=t html=- dut=- passes=-"},
      {kRelay,
       {"--sim", "--stat", "--du", "SN-1"},
       "sim bench=- trace=- html=- status dut=SN-1 passes=-"},
      {kRelay,
       {"--sim", "--h=p.html"},
       "error: option '--h' is ambiguous; possibilities: "
       "'--html' '--help'"},
      {kRelay, {"--sim", "--ht=p.html"}, "sim bench=- trace=- html=p.html dut=- passes=-"},
      {kPoll, {"--sim", "--pa=3"}, "sim bench=- trace=- html=- dut=- passes=3"},
      // ambiguous: candidates among the options this program offers, in the table's order
      {kRelay, {"--s"}, "error: option '--s' is ambiguous; possibilities: '--sim' '--status'"},
      {kPoll,
       {"--s=5"},
       "error: option '--s' is ambiguous; possibilities: '--sim' '--status' '--seconds'"},
      {kRelay,
       {"--re=x"},
       "error: option '--re' is ambiguous; possibilities: '--replay' '--report' '--results'"},
      // unknown
      {kRelay, {"--fats=3"}, "error: unrecognized option '--fats=3'"},
      {kPoll, {"--u", "/dev/uio0"}, "error: unrecognized option '--u'"},
      {kRelay, {"--=x"}, "error: unrecognized option '--=x'"},
      {kRelay,
       {"--pa=3"},
       "error: option '--passes' ends cospoll's poll loop; relaytest16 has no such loop (its "
       "tests end at the keys they ask for)"},
      {kRelay, {"-s"}, "error: invalid option -- 's'"},
      // a value missing, or one where none is taken
      {kRelay, {"--sim", "--tra"}, "error: option '--trace' requires an argument"},
      {kPoll, {"--sim", "--passes"}, "error: option '--passes' requires an argument"},
      {kRelay, {"--fa=yes"}, "error: option '--fast' doesn't allow an argument"},
      // repeated: a value twice is refused, a flag twice is the flag
      {kRelay, {"--sim=a", "--si=b"}, "error: option '--sim' is given twice; give it once"},
      {kRelay,
       {"--sim", "--trace=a", "--tr", "b"},
       "error: option '--trace' is given twice; give it once"},
      {kRelay,
       {"--sim", "--status", "--status"},
       "sim bench=- trace=- html=- status dut=- passes=-"},
      {kRelay, {"--help", "--help"}, "real bench=- trace=- html=- dut=- passes=- help"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program_reads(c.program, c.words), c.reads) << testing::PrintToString(c.words);
  }
}

// What benchstation-results' command line set, or its error.
std::string results_reads(const std::vector<std::string>& words) {
  const auto parsed = results_command::parse_arguments(words);
  if (!parsed) return "error: " + parsed.why();
  const results_command::Arguments& a = *parsed;
  return "command=" + std::to_string(a.command ? static_cast<int>(*a.command) : -1) +
         (a.json ? " json" : "") + " dut=" + text(a.filter.dut) +
         " program=" + text(a.filter.program) + " board=" + text(a.filter.board) +
         " limit=" + std::to_string(a.limit) + " html=" + text(a.html_file) +
         (a.help ? " help" : "");
}

TEST(CommandLines, BenchstationResultsReadsItsOptions) {
  const struct {
    std::vector<std::string> words;
    const char* reads;
  } cases[] = {
      // accepted, options before or after the command
      {{"list", "--json", "--dut=SN-1"},
       "command=0 json dut=SN-1 program=- board=- limit=50 html=-"},
      {{"--dut", "SN-1", "list"}, "command=0 dut=SN-1 program=- board=- limit=50 html=-"},
      {{"report", "--html", "p.html", "--limit=5"},
       "command=4 dut=- program=- board=- limit=5 html=p.html"},
      {{"list", "--", "--json"}, "error: 'list' takes no operand ('--json')"},
      // abbreviated
      {{"list", "--j", "--prog=cospoll", "--bo", "Quarn-16"},
       "command=0 json dut=- program=cospoll board=Quarn-16 limit=50 html=-"},
      {{"report", "--ht=p.html"}, "command=4 dut=- program=- board=- limit=50 html=p.html"},
      {{"list", "--li=3"}, "command=0 dut=- program=- board=- limit=3 html=-"},
      // ambiguous
      {{"list", "--b=x"}, "error: option '--b' is ambiguous"},
      {{"list", "--h"}, "error: option '--h' is ambiguous"},
      {{"list", "--s=2026-12-24"}, "error: option '--s' is ambiguous"},
      // unknown
      {{"list", "--limits=3"}, "error: unrecognized option '--limits=3'"},
      {{"list", "--=x"}, "error: unrecognized option '--=x'"},
      {{"list", "--sim"}, "error: unrecognized option '--sim'"},
      // a value missing, or one where none is taken
      {{"list", "--dut"}, "error: option '--dut' needs a value"},
      {{"list", "--du"}, "error: option '--du' needs a value"},
      {{"list", "--json=yes"}, "error: option '--json' takes no value"},
      {{"list", "--js=yes"}, "error: option '--json' takes no value"},
      // no short options, and the letter is the one named, not the word before it
      {{"list", "-x"}, "error: invalid option -- 'x'"},
      {{"list", "-xy"}, "error: invalid option -- 'x'"},
      // repeated: the later value is taken
      {{"list", "--dut=a", "--du=b"}, "command=0 dut=b program=- board=- limit=50 html=-"},
      {{"list", "--json", "--json"}, "command=0 json dut=- program=- board=- limit=50 html=-"},
      // an option named in full when it is for another command, however it was typed
      {{"list", "--f=csv"}, "error: option '--format' is not for 'list'"},
      {{"--help", "frobnicate"}, "command=-1 dut=- program=- board=- limit=50 html=- help"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(results_reads(c.words), c.reads) << testing::PrintToString(c.words);
  }
}

}  // namespace
