// SPDX-License-Identifier: GPL-2.0-or-later
// Whatever a bench file or its path holds, a complaint about it is one line of plain text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/bench_file.h"
#include "testing/scratch_folder.h"

namespace {

bool is_one_line_of_text(const std::string& message) {
  for (unsigned char c : message)
    if (c < 0x20 || c == 0x7F) return false;
  return !message.empty();
}

std::string error_of(const std::string& text, const std::string& name = "bench.toml") {
  const auto read = sim::parse_bench_text(text, name);
  return read ? "(accepted)" : read.why();
}

TEST(BenchFileMessages, EchoedTextIsEscaped) {
  const struct {
    const char* what;
    std::string text;
    std::string name;
    std::string says;
  } cases[] = {
      {"string value with a line feed", "board = \"a\\nb\"\n", "bench.toml", "\"a\\x0Ab\" is not"},
      {"string value with an escape sequence", "board = \"\\u001b[2J\"\n", "bench.toml",
       "\"\\x1B[2J\" is not"},
      {"parser quoting its source with the line end",
       "board = \"Tervo-16\"\n[jumpers]\nfilters = tru\n", "bench.toml",
       "bench.toml:3: not valid TOML: "},
      {"name with a line feed", "board = 1\n", "new\nline.toml",
       "new\\x0Aline.toml:1: key 'board'"},
      {"C1 control in a value", "board = \"\\u009b2J\"\n", "bench.toml", "\"\\u009B2J\" is not"},
  };
  for (const auto& c : cases) {
    const std::string message = error_of(c.text, c.name);
    EXPECT_TRUE(is_one_line_of_text(message)) << c.what << ": " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
  }
}

TEST(BenchFileMessages, PathWithALineFeedIsEscaped) {
  // In a scratch folder of the test's own: a fixed name under /tmp is shared with every other run
  // of the test at the same time, which removes it under this one.
  const testing_support::ScratchFolder scratch;
  const auto folder = scratch.path() / "bench\nfolder";
  std::filesystem::create_directories(folder);
  const auto path = folder / "bench.toml";
  std::ofstream(path) << "board = \"Tervo-16\"\n[jumpers]\nfilters = tru\n";
  const std::string message = sim::load_bench_file(path.string()).why();
  EXPECT_TRUE(is_one_line_of_text(message)) << message;
  EXPECT_NE(message.find("bench\\x0Afolder/bench.toml:3:"), std::string::npos) << message;
}

}  // namespace
