// SPDX-License-Identifier: GPL-2.0-or-later
// benchstation-results: what the results database says of the line's runs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "results/command/command_line.h"
#include "results/command/commands.h"
#include "station/escaped_text.h"
#include "station/manual_page.h"
#include "station/standard_output.h"

namespace {

// Runs one results command and turns its outcome into text and an exit status. Arguments are
// parsed first; help and version are answered without running a command. Otherwise the answer's
// output goes to standard output and the reasons for a failure to standard error. Status 1 stands
// for a failed command or write, 2 for a usage error.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Status 0 once all of it reached standard output, else the write error's line and 1.
int written(const std::string& text) {
  station::write_standard_output(text);
  const std::string error = station::standard_output_error("benchstation-results");
  if (error.empty()) return 0;
  std::fprintf(stderr, "%s\n", error.c_str());
  return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace results_command;
  const auto parsed = parse_arguments({argv + 1, argv + argc});
  if (!parsed) {
    std::fputs(usage_error_text(station::escaped(parsed.why())).c_str(), stderr);
    return kUsage;
  }
  if (parsed->help) return written(help_text(station::running_executable(argv[0])));
  if (parsed->version) return written(version_text());
  const Answer answer = run_command(*parsed);
  if (answer.outcome) return written(answer.output);
  // Output produced before the failure is still printed; its write status is dropped, as the
  // command's failure decides the exit status.
  written(answer.output);
  const std::string& lines = answer.outcome.why();
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = std::min(lines.find('\n', start), lines.size());
    std::fprintf(stderr, "benchstation-results: %s\n",
                 station::escaped(lines.substr(start, end - start)).c_str());
    start = end + 1;
  }
  return answer.outcome.usage() ? kUsage : kFailed;
}
