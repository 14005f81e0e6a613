// The options that build the station:
// PROGRAM [--sim[=BENCH.toml]] [--fast] [--uio=/dev/uioN] [--trace=FILE]
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runner {

struct Options {
  bool sim = false;
  std::optional<std::string> bench_file;  // --sim=FILE
  bool fast = false;
  std::optional<std::string> trace_file;
  std::optional<std::string> uio_device;  // the real board's interrupt
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult parse_command_line(const std::vector<std::string>& arguments);
std::string usage(const std::string& program);

}  // namespace runner
