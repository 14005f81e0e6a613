// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/shipped_benches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A bench folder as installed, with what does not belong in it.
class ShippedBenches : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's, so the pattern is a writable array. Each
    // test gets a folder of its own.
    char pattern[] = "/tmp/shipped-benches-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The bare # line ends the first paragraph: its two lines are to be joined by a space, and the
    // relaytest16 line must stay out of the list.
    write("tervo16-relay1-dead.toml",
          "# Relay 1 is dead: it never operates,\n# so input 1 always reads 0.\n#\n"
          "# relaytest16: the loopback shows it.\nboard = \"Tervo-16\"\n");
    write("quarn16-healthy.toml", "board = \"Quarn-16\"\n");
    write("README", "# not a bench\n");
    // A folder whose name ends like a bench file's: it must be neither listed nor chosen.
    fs::create_directory(folder_ / "folder.toml");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next step reads it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name) << text;
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(ShippedBenches, ListsTheBenchFilesByNameWithTheirFirstParagraph) {
  // The order is by name, not the order of writing. The longest name has 19 characters and two
  // spaces follow it, so descriptions start after 21; a bench without a comment gets no trailing
  // spaces.
  EXPECT_EQ(
      runner::bench_list_text(runner::shipped_benches(folder_.string())),
      "quarn16-healthy\n"
      "tervo16-relay1-dead  Relay 1 is dead: it never operates, so input 1 always reads 0.\n");
  EXPECT_TRUE(runner::shipped_benches(path("none-such")).empty());
}

// A file name or comment can hold anything; the list shows controls as escapes, as every
// message does, and keeps its columns on the escaped names.
TEST_F(ShippedBenches, ListsNamesAndDescriptionsWithTheirControlsEscaped) {
  // The escaped name takes 11 columns where the raw one has 8 bytes, so 10 spaces bring its
  // description to column 21 like the others.
  write("evil\x1b[2J.toml", "# Clears the screen\x1b[2J and turns \u202eit round.\n");
  EXPECT_EQ(
      runner::bench_list_text(runner::shipped_benches(folder_.string())),
      "evil\\x1B[2J          Clears the screen\\x1B[2J and turns \\u202Eit round.\n"
      "quarn16-healthy\n"
      "tervo16-relay1-dead  Relay 1 is dead: it never operates, so input 1 always reads 0.\n");
}

TEST_F(ShippedBenches, ABenchIsAFileFirstAndElseAShippedName) {
  const struct {
    std::string bench;
    std::string path;
  } cases[] = {
      {"tervo16-relay1-dead", path("tervo16-relay1-dead.toml")},
      {"tervo16-relay1-dead.toml", path("tervo16-relay1-dead.toml")},
      {"quarn16-healthy", path("quarn16-healthy.toml")},
      {"sub/tervo16-relay1-dead", "sub/tervo16-relay1-dead"},  // a path is never a name
      {path("quarn16-healthy.toml"), path("quarn16-healthy.toml")},
  };
  for (const auto& c : cases) {
    const auto choice = runner::choose_bench(c.bench, folder_.string());
    ASSERT_TRUE(choice) << c.bench << ": " << choice.why();
    EXPECT_EQ(*choice, c.path) << c.bench;
  }
  // "folder" matches only a directory once .toml is added, and README exists only without the
  // ending.
  for (const char* missing : {"tervo16-none-such", "folder", "README.toml"}) {
    const auto choice = runner::choose_bench(missing, folder_.string());
    EXPECT_FALSE(choice) << missing;
    EXPECT_TRUE(choice.usage()) << missing;
    EXPECT_EQ(
        choice.why(),
        std::string("no bench file '") + missing +
            "' here and no shipped bench of that name; --list-benches names the shipped ones");
  }
}

TEST_F(ShippedBenches, AFileInTheCurrentFolderWinsOverAShippedBench) {
  const fs::path before = fs::current_path();
  // A subfolder keeps this file apart from the shipped ones, and TearDown removes it with the
  // rest.
  fs::create_directory(folder_ / "here");
  fs::current_path(folder_ / "here");
  std::ofstream("quarn16-healthy") << "board = \"Quarn-16\"\n";
  const auto choice = runner::choose_bench("quarn16-healthy", folder_.string());
  // The current folder belongs to the whole process, so it is restored before an ASSERT can return
  // early and before TearDown deletes it.
  fs::current_path(before);
  ASSERT_TRUE(choice) << choice.why();
  // The name comes back as given, relative, not as the path of the shipped file.
  EXPECT_EQ(*choice, "quarn16-healthy");
}

TEST(ShippedBenchFolder, IsBesideTheProgramsFolder) {
  EXPECT_EQ(runner::shipped_bench_folder("/opt/lab/bin/relaytest16"),
            "/opt/lab/share/benchstation/benches");
}

TEST(ShippedBenchFolder, EveryShippedBenchSaysWhatItIs) {
  const auto benches = runner::shipped_benches(BENCH_DIR);
  // Without this, an empty list would pass the loop below unchecked.
  ASSERT_GT(benches.size(), 3u);
  for (const auto& bench : benches) EXPECT_NE(bench.description, "") << bench.name;
}

}  // namespace
