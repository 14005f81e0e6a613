#include "runner/command_line.h"

namespace runner {

ParseResult parse_command_line(const std::vector<std::string>& arguments) {
  ParseResult result;
  Options& options = result.options;
  for (const auto& argument : arguments) {
    if (argument == "--sim") {
      options.sim = true;
    } else if (argument.rfind("--sim=", 0) == 0) {
      options.sim = true;
      options.bench_file = argument.substr(6);
      if (options.bench_file->empty()) result.error = "--sim= needs a bench file";
    } else if (argument == "--fast") {
      options.fast = true;
    } else if (argument.rfind("--trace=", 0) == 0) {
      options.trace_file = argument.substr(8);
      if (options.trace_file->empty()) result.error = "--trace= needs a file name";
    } else if (argument.rfind("--uio=", 0) == 0) {
      options.uio_device = argument.substr(6);
      if (options.uio_device->empty()) result.error = "--uio= needs a device, e.g. --uio=/dev/uio0";
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else {
      result.error = "unknown option '" + argument + "'";
    }
    if (!result.error.empty()) return result;
  }
  if (options.help || options.version) return result;
  if (options.sim && options.uio_device) {
    result.error = "--uio names the real board's interrupt; it has no use with --sim";
  } else if (!options.sim && options.fast) {
    result.error = "--fast needs --sim: the real board runs on the wall clock";
  }
  return result;
}

std::string usage(const std::string& program) {
  return "usage: " + program +
         " [--sim[=BENCH.toml]] [--fast] [--uio=/dev/uioN] [--trace=FILE] [--help] [--version]\n"
         "  (no option)       drive the real board at 0x300\n"
         "  --sim             run on the simulated bench (the program's healthy bench)\n"
         "  --sim=BENCH.toml  run on the simulated bench described in that file\n"
         "  --fast            bench time only: no waiting on the wall clock (with --sim)\n"
         "  --uio=/dev/uioN   the real board's interrupt (IRQ 5) through its UIO driver\n"
         "  --trace=FILE      write every port access to FILE as the run goes\n"
         "  --help            show this text\n"
         "  --version         show the version\n";
}

}  // namespace runner
