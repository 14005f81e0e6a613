// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/bench_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/tests/refused_bench_texts.h"
#include "testing/scratch_folder.h"

namespace {

using bench_texts::error_of;
using bench_texts::expect_refused;
using bench_texts::Refused;

// What the bench file as a whole says: its top-level keys, its board, keys another board has.
TEST(BenchFile, RefusesBadFilesWithOneLineNamingFileLineAndKey) {
  const Refused cases[] = {
      {"key like none known", "board = \"Tervo-16\"\ncolour = \"red\"\n",
       "bench.toml:2: key 'colour': ", "unknown key (known here: board, cable, jumpers"},
      {"typo in a table", "board = \"Tervo-16\"\n[timing]\nresponse_us = 3\n",
       "bench.toml:2: key 'timing': ", "did you mean 'timings'?"},
      {"unknown board", "board = \"Tervo-32\"\n", "bench.toml:1: key 'board': ",
       "\"Tervo-32\" is not one of \"Tervo-16\", \"Tervo-8\", \"Quarn-16\""},
      {"no board", "[jumpers]\nfilters = true\n", "bench.toml:1: key 'board': ", "missing"},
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
      {"cable with no board", "board = \"none\"\n[cable]\nkind = \"none\"\n",
       "bench.toml:2: key 'cable': ", "a bench with no board has no such setting"},
      {"Quarn fault with no board", "board = \"none\"\n[faults.port_a]\nglitches = [1]\n",
       "bench.toml:2: key 'faults': ", "a bench with no board has no such setting"},
      {"line break in a quoted key", "board = \"Tervo-16\"\n\"a\\nb\" = 1\n",
       "bench.toml:2: key 'a\\x0Ab': ", "unknown key"},
  };
  expect_refused(cases);
}

// The lists a message shows are every registered board's, in their order.
TEST(BenchFile, ListsEveryBoardAndEveryBoardsTopLevelKeys) {
  // This text names no board either, yet the unknown key is what gets reported. The list merges
  // the keys of different boards: quarn stands beside cable, though a bench that takes one refuses
  // the other.
  EXPECT_EQ(error_of("colour = 1\n"),
            "bench.toml:1: key 'colour': unknown key (known here: board, cable, jumpers, operator, "
            "timings, ttl, quarn, faults)");
  // jumpers is a known key, so here the missing board is what remains to complain of.
  EXPECT_EQ(error_of("[jumpers]\nfilters = true\n"),
            "bench.toml:1: key 'board': missing; name the board under test: \"Tervo-16\", "
            "\"Tervo-8\", \"Quarn-16\" or \"none\"");
  EXPECT_EQ(error_of("board = 16\n"),
            "bench.toml:1: key 'board': must be one of \"Tervo-16\", \"Tervo-8\", \"Quarn-16\", "
            "\"none\", not an integer");
}

TEST(BenchFile, SyntaxErrorsAndMissingFilesNameTheFile) {
  const std::string syntax = error_of("board = \"Tervo-16\"\n[faults\n");
  // rfind from position 0 can match only at the start, so this checks the prefix. The wording
  // after it is left open.
  EXPECT_EQ(syntax.rfind("bench.toml:2: not valid TOML: ", 0), 0u) << syntax;
  EXPECT_EQ(syntax.find('\n'), std::string::npos) << syntax;

  const auto missing = sim::load_bench_file("/nonexistent/bench.toml");
  // Ends the test if the read succeeded, as the next check needs a reason to look at.
  ASSERT_FALSE(missing) << "a missing file was accepted";
  // No text was read, so the reason follows the path directly, with no line number.
  EXPECT_EQ(missing.why().rfind("/nonexistent/bench.toml: cannot read", 0), 0u) << missing.why();
}

// /dev/zero has no end, so a loader that read it up to the end of file would not come back. That
// the test finishes is part of the check.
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
    const auto read = sim::load_bench_file(c.path);
    EXPECT_FALSE(read) << c.path << " was accepted";
    // Compared whole: the path exactly as it was given, then the reason.
    EXPECT_EQ(read.why(), c.path + c.says);
  }
}

// Every shipped bench loads, and opens with a comment that says what the operator will see.
TEST(BenchFile, EveryShippedBenchLoadsAndSaysWhatItShows) {
  // Counted because a folder without benches would otherwise pass by running the checks zero
  // times.
  int benches = 0;
  for (const auto& entry : std::filesystem::directory_iterator(BENCH_DIR)) {
    if (entry.path().extension() != ".toml") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++benches;
    const auto read = sim::load_bench_file(entry.path().string());
    // A failed load does not end the loop, so one run also reports on the benches after it.
    EXPECT_TRUE(read) << read.why();
    // The opening comment names the program the operator runs on this bench.
    std::ifstream file(entry.path());
    // Collects only the unbroken run of # lines at the top. A blank line ends it, so a program
    // named further down does not count.
    std::string comment, line;
    while (std::getline(file, line) && line.starts_with("#")) comment += line + "\n";
    EXPECT_TRUE(comment.find("relaytest16") != std::string::npos ||
                comment.find("relaytest8") != std::string::npos ||
                comment.find("cospoll") != std::string::npos)
        << comment;
  }
  EXPECT_GE(benches, 20);
}

}  // namespace
