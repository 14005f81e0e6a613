#include "runner/command_line.h"

#include <gtest/gtest.h>

namespace {

using runner::parse_command_line;

TEST(CommandLine, OptionsBuildTheStation) {
  auto parsed = parse_command_line({"--sim=bench.toml", "--fast", "--trace=run.trace"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.sim);
  EXPECT_EQ(parsed.options.bench_file, "bench.toml");
  EXPECT_TRUE(parsed.options.fast);
  EXPECT_EQ(parsed.options.trace_file, "run.trace");

  auto real = parse_command_line({"--uio=/dev/uio0"});
  ASSERT_EQ(real.error, "");
  EXPECT_FALSE(real.options.sim);
  EXPECT_EQ(real.options.uio_device, "/dev/uio0");

  EXPECT_FALSE(parse_command_line({}).options.sim) << "no option: the real board";
}

TEST(CommandLine, RefusesWhatCannotWork) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"sim"}, "unknown option 'sim'"},
      {{"--sim="}, "--sim= needs a bench file"},
      {{"--sim", "--trace="}, "--trace= needs a file name"},
      {{"--fast"}, "--fast needs --sim: the real board runs on the wall clock"},
      {{"--sim", "--uio=/dev/uio0"},
       "--uio names the real board's interrupt; it has no use with --sim"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_command_line(c.arguments).error, c.error);
}

TEST(CommandLine, HelpWinsOverEverythingElse) {
  auto parsed = parse_command_line({"--fast", "--help"});
  EXPECT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.help);
}

}  // namespace
