// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bench_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch_folder.h"

namespace {

using sim::BenchFileError;
using sim::parse_bench_text;

std::string error_of(const std::string& text) {
  try {
    parse_bench_text(text, "bench.toml");
  } catch (const BenchFileError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(BenchFile, RefusesBadFilesWithOneLineNamingFileLineAndKey) {
  const struct {
    const char* what;
    const char* text;
    const char* starts;  // "FILE:LINE: key 'x': "
    const char* says;    // part of what is wrong
  } cases[] = {
      {"typo in a key", "board = \"Tervo-16\"\n\n[faults]\nrelay_stuk_on = [3]\n",
       "bench.toml:4: key 'faults.relay_stuk_on': ",
       "unknown key (did you mean 'relay_stuck_on'?)"},
      {"key like none known", "board = \"Tervo-16\"\ncolour = \"red\"\n",
       "bench.toml:2: key 'colour': ", "unknown key (known here: board, cable, jumpers"},
      {"typo in a table", "board = \"Tervo-16\"\n[timing]\nresponse_us = 3\n",
       "bench.toml:2: key 'timing': ", "did you mean 'timings'?"},
      {"unknown board", "board = \"Tervo-32\"\n", "bench.toml:1: key 'board': ",
       "\"Tervo-32\" is not one of \"Tervo-16\", \"Tervo-8\", \"Quarn-16\""},
      {"no board", "[jumpers]\nfilters = true\n", "bench.toml:1: key 'board': ", "missing"},
      {"wrong type", "board = \"Tervo-16\"\n[timings]\nresponse_us = \"fast\"\n",
       "bench.toml:3: key 'timings.response_us': ", "must be microseconds, not a string"},
      {"wrong type for a flag", "board = \"Tervo-8\"\n[jumpers]\nfilters = 1\n",
       "bench.toml:3: key 'jumpers.filters': ", "must be true or false, not an integer"},
      {"out of range", "board = \"Tervo-16\"\n[timings]\nfilter_factor = 0.5\n",
       "bench.toml:3: key 'timings.filter_factor': ", "0.5 is out of range"},
      {"negative time", "board = \"Tervo-16\"\n[timings]\nirq_latency_us = -1\n",
       "bench.toml:3: key 'timings.irq_latency_us': ", "-1 is out of range"},
      {"fault channel past the board", "board = \"Tervo-8\"\n[faults]\nrelay_dead = [8]\n",
       "bench.toml:3: key 'faults.relay_dead': ",
       "channel 8 is not on the Tervo-8 (channels 0 to 7)"},
      {"fault channel of the wrong type", "board = \"Tervo-16\"\n[faults]\ninput_dead = [\"3\"]\n",
       "bench.toml:3: key 'faults.input_dead': ", "a channel must be an integer"},
      {"channel listed twice", "board = \"Tervo-16\"\n[faults]\nfilter_missing = [5,\n 5]\n",
       "bench.toml:4: key 'faults.filter_missing': ", "channel 5 is listed twice"},
      {"relay both stuck and dead",
       "board = \"Tervo-16\"\n[faults]\nrelay_stuck_on = [2]\nrelay_dead = [2]\n",
       "bench.toml:4: key 'faults.relay_dead': ", "also listed as stuck on"},
      {"channel crossed with itself", "board = \"Tervo-16\"\n[faults]\ncrossed = [[4, 4]]\n",
       "bench.toml:3: key 'faults.crossed': ", "cannot be crossed with itself"},
      {"crossing that is not a pair", "board = \"Tervo-16\"\n[faults]\ncrossed = [[1, 2, 3]]\n",
       "bench.toml:3: key 'faults.crossed': ", "pair of two channels"},
      {"slow filter without its factor",
       "board = \"Tervo-16\"\n[faults]\nfilter_slow = [{ channel = 6 }]\n",
       "bench.toml:3: key 'faults.filter_slow': ", "needs both channel and factor"},
      {"slow filter with an unknown key",
       "board = \"Tervo-16\"\n[faults]\nfilter_slow = [{ channel = 6, factr = 9 }]\n",
       "bench.toml:3: key 'faults.filter_slow.factr': ", "unknown key"},
      {"IRQ line that is not on the bus", "board = \"Tervo-16\"\n[jumpers]\nirq = 13\n",
       "bench.toml:3: key 'jumpers.irq': ", "not an ISA interrupt line"},
      {"IRQ jumper word", "board = \"Tervo-16\"\n[jumpers]\nirq = \"on\"\n",
       "bench.toml:3: key 'jumpers.irq': ", "\"on\" is not one of \"off\""},
      {"connector the Tervo-8 lacks", "board = \"Tervo-8\"\n[cable]\nconnectors = [\"P2\"]\n",
       "bench.toml:3: key 'cable.connectors': ", "\"P2\" is not one of \"P1\""},
      {"cable kind", "board = \"Tervo-16\"\n[cable]\nkind = \"ribbon\"\n",
       "bench.toml:3: key 'cable.kind': ", "is not one of \"test-cable\", \"wrap-plug\", \"none\""},
      {"TTL pattern on the Tervo-16", "board = \"Tervo-16\"\n[ttl]\npattern = [1]\n",
       "bench.toml:2: key 'ttl': ", "the Tervo-16 has no TTL inputs"},
      {"TTL value past a byte", "board = \"Tervo-8\"\n[ttl]\npattern = [0x5A, 0x100]\n",
       "bench.toml:3: key 'ttl.pattern': ", "256 is out of range"},
      {"empty TTL pattern", "board = \"Tervo-8\"\n[ttl]\npattern = []\n",
       "bench.toml:3: key 'ttl.pattern': ", "needs at least one value"},
      {"a value where a table goes", "board = \"Tervo-16\"\nfaults = 3\n",
       "bench.toml:2: key 'faults': ", "must be a table, not an integer"},
      {"relay fault on the Quarn-16", "board = \"Quarn-16\"\n[faults]\nrelay_dead = [1]\n",
       "bench.toml:3: key 'faults.relay_dead': ", "the Quarn-16 bench has no such setting"},
      {"Quarn fault on a Tervo", "board = \"Tervo-16\"\n[faults.port_a]\nglitches = [1]\n",
       "bench.toml:2: key 'faults.port_a': ", "the Tervo-16 bench has no such setting"},
      {"cable on the Quarn-16", "board = \"Quarn-16\"\n[cable]\nkind = \"none\"\n",
       "bench.toml:2: key 'cable': ", "the Quarn-16 bench has no such setting"},
      {"Quarn table on a Tervo", "board = \"Tervo-8\"\n[quarn]\ninputs_a = 1\n",
       "bench.toml:2: key 'quarn': ", "only a Quarn-16 bench"},
      {"latch bit past the port", "board = \"Quarn-16\"\n[faults.port_b]\nlatch_misses = [8]\n",
       "bench.toml:3: key 'faults.port_b.latch_misses': ",
       "8 is out of range (a bit number, 0 to 7)"},
      {"typo in a port fault", "board = \"Quarn-16\"\n[faults.port_a]\nstatus_never_set = true\n",
       "bench.toml:3: key 'faults.port_a.status_never_set': ", "unknown key"},
      {"fewest bits above most",
       "board = \"Quarn-16\"\n[quarn.activity]\nmin_bits = 5\nmax_bits = 2\n",
       "bench.toml:4: key 'quarn.activity.max_bits': ", "is below min_bits"},
      {"input byte out of range", "board = \"Quarn-16\"\n[quarn]\ninputs_b = 300\n",
       "bench.toml:3: key 'quarn.inputs_b': ", "300 is out of range"},
      {"line break in a quoted key", "board = \"Tervo-16\"\n\"a\\nb\" = 1\n",
       "bench.toml:2: key 'a\\x0Ab': ", "unknown key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = error_of(c.text);
    EXPECT_EQ(message.rfind(c.starts, 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(BenchFile, SyntaxErrorsAndMissingFilesNameTheFile) {
  const std::string syntax = error_of("board = \"Tervo-16\"\n[faults\n");
  EXPECT_EQ(syntax.rfind("bench.toml:2: not valid TOML: ", 0), 0u) << syntax;
  EXPECT_EQ(syntax.find('\n'), std::string::npos) << syntax;

  try {
    sim::load_bench_file("/nonexistent/bench.toml");
    FAIL() << "a missing file was accepted";
  } catch (const BenchFileError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("/nonexistent/bench.toml: cannot read", 0), 0u)
        << error.what();
  }
}

TEST(BenchFile, RefusesWhatIsNotABenchFileWithoutReadingIt) {
  testing_support::ScratchFolder scratch;
  const auto folder = scratch.path() / "folder.toml";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const struct {
    std::string path;
    const char* says;
  } cases[] = {
      {folder.string(), ": is a folder, not a bench file"},
      {"/dev/zero", ": is not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      sim::load_bench_file(c.path);
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const BenchFileError& error) {
      EXPECT_EQ(std::string(error.what()), c.path + c.says);
    }
  }
}

TEST(BenchFile, ReadsEveryTervoKey) {
  const auto config = parse_bench_text(R"(
board = "Tervo-8"
[cable]
kind = "wrap-plug"
connectors = ["P1"]
[jumpers]
filters = true
irq = 7
[operator]
follows_filter_prompts = false
follows_irq_prompt = false
[timings]
relay_settle_us = 40
response_us = 250
filter_factor = 4
irq_latency_us = 35
[ttl]
pattern = [0x01, 0x80]
period_ms = 100
[faults]
relay_stuck_on = [3]
relay_dead = [1]
input_dead = [2]
input_stuck_on = [0]
filter_missing = [5]
filter_slow = [{ channel = 6, factor = 12.5 }]
crossed = [[4, 7]]
no_interrupt = true
)",
                                       "all.toml");
  EXPECT_EQ(config.board(), sim::BoardKind::tervo8);
  const auto& tervo = config.tervo();
  EXPECT_EQ(tervo.model, sim::TervoModel::tervo8);
  EXPECT_EQ(tervo.cable, sim::TervoCable::wrap_plug);
  EXPECT_EQ(tervo.connectors, 0b01);
  EXPECT_TRUE(tervo.filters_installed);
  EXPECT_EQ(tervo.irq_jumper, 7);
  EXPECT_FALSE(config.habits.follows_filter_prompts);
  EXPECT_FALSE(config.habits.follows_irq_prompts);
  EXPECT_EQ(tervo.timings.relay_settle_us, 40u);
  EXPECT_EQ(tervo.timings.response_us, 250u);
  EXPECT_EQ(tervo.timings.filter_factor, 4.0);
  EXPECT_EQ(tervo.timings.irq_latency_us, 35u);
  EXPECT_EQ(tervo.ttl_pattern, (std::vector<std::uint8_t>{0x01, 0x80}));
  EXPECT_EQ(tervo.ttl_period_ms, 100u);
  const auto& f = tervo.faults.channels;
  EXPECT_TRUE(f[3].relay_stuck_on);
  EXPECT_TRUE(f[1].relay_dead);
  EXPECT_TRUE(f[2].input_dead);
  EXPECT_TRUE(f[0].input_stuck_on);
  EXPECT_TRUE(f[5].filter_missing);
  EXPECT_EQ(f[6].filter_factor, 12.5);
  EXPECT_EQ(tervo.input_from[4], 7);
  EXPECT_EQ(tervo.input_from[7], 4);
  EXPECT_EQ(tervo.input_from[5], 5);
  EXPECT_TRUE(tervo.faults.no_interrupt);
  int faulty = 0;
  for (const auto& channel : f) faulty += channel.any();
  EXPECT_EQ(faulty, 6);
}

TEST(BenchFile, ReadsEveryQuarnKey) {
  const auto config = parse_bench_text(R"(
board = "Quarn-16"
[quarn]
inputs_a = 0x0F
inputs_b = 0xF0
[quarn.activity]
mean_interval_ms = 40
min_bits = 2
max_bits = 6
seed = 99
between_polls = false
[faults]
glitch_interval_ms = 70
[faults.port_a]
latch_misses = [0, 7]
glitches = [3]
[faults.port_b]
status_never_sets = true
)",
                                       "quarn.toml");
  EXPECT_EQ(config.board(), sim::BoardKind::quarn16);
  const auto& q = config.quarn();
  EXPECT_EQ(q.initial_inputs, (std::array<std::uint8_t, 2>{0x0F, 0xF0}));
  EXPECT_EQ(q.activity.mean_interval_ms, 40u);
  EXPECT_EQ(q.activity.min_bits, 2);
  EXPECT_EQ(q.activity.max_bits, 6);
  EXPECT_EQ(q.activity.seed, 99u);
  EXPECT_FALSE(q.activity.between_polls);
  EXPECT_EQ(q.faults.glitch_interval_ms, 70u);
  EXPECT_EQ(q.faults.ports[0].latch_misses, 0x81);
  EXPECT_EQ(q.faults.ports[0].glitches, 0x08);
  EXPECT_FALSE(q.faults.ports[0].status_never_sets);
  EXPECT_TRUE(q.faults.ports[1].status_never_sets);
  EXPECT_EQ(q.faults.ports[1].latch_misses, 0);
}

// Every shipped bench loads, and opens with a comment that says what the operator will see.
TEST(BenchFile, EveryShippedBenchLoadsAndSaysWhatItShows) {
  int benches = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BENCH_DIR)) {
    if (entry.path().extension() != ".toml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++benches;
    EXPECT_NO_THROW(sim::load_bench_file(entry.path().string()));
    // The opening comment names the program the operator runs on this bench.
    std::ifstream file(entry.path());
    std::string comment, line;
    while (std::getline(file, line) && line.starts_with("#")) comment += line + "\n";
    EXPECT_TRUE(comment.find("relaytest16") != std::string::npos ||
                comment.find("relaytest8") != std::string::npos ||
                comment.find("cospoll") != std::string::npos)
        << comment;
  }
  EXPECT_GE(benches, 20);
}

TEST(BenchFile, LeftOutKeysAreTheHealthyBenchOfTheBoard) {
  const auto sixteen = parse_bench_text("board = \"Tervo-16\"\n", "b.toml");
  const auto healthy16 = sim::healthy_tervo16_bench();
  EXPECT_EQ(sixteen.tervo().model, sim::TervoModel::tervo16);
  EXPECT_EQ(sixteen.tervo().input_from, healthy16.tervo().input_from);
  EXPECT_EQ(sixteen.tervo().connectors, 0b11);
  EXPECT_FALSE(sixteen.tervo().irq_jumper);
  EXPECT_TRUE(sixteen.habits.follows_irq_prompts);

  const auto eight = parse_bench_text("board = \"Tervo-8\"\n", "b.toml");
  EXPECT_EQ(eight.tervo().ttl_pattern, sim::healthy_tervo8_bench().tervo().ttl_pattern);
}

TEST(BenchFile, IrqJumperOffAndCableNone) {
  const auto config = parse_bench_text(
      "board = \"Tervo-16\"\n[jumpers]\nirq = \"off\"\n[cable]\nkind = \"none\"\n", "b.toml");
  EXPECT_FALSE(config.tervo().irq_jumper);
  EXPECT_EQ(config.tervo().cable, sim::TervoCable::none);
  EXPECT_NE(error_of("board = \"Tervo-16\"\n[cable]\nkind = \"none\"\nconnectors = [\"P1\"]\n")
                .find("key 'cable.connectors': there is no cable"),
            std::string::npos);
}

}  // namespace
