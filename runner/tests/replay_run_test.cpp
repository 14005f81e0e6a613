// SPDX-License-Identifier: GPL-2.0-or-later
// --replay as a shell runs it: a recording that the program leaves ends the replay with status 4
// and one line, whatever keeps the run, and nothing of the replayed run is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace {

const std::string kBinDir = BENCH_BIN_DIR;

struct Ended {
  int wait_status = -1;
  std::string err;
  bool exited(int status) const {
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == status;
  }
};

// Runs `argv` with no terminal (a session of its own), `keys` as standard input and standard
// output to /dev/null.
Ended run(const std::vector<std::string>& argv, const std::string& keys = "") {
  testing_support::ScratchFolder folder;
  const std::string input = folder.write("keys", keys).string();
  int err[2];
  if (pipe(err) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(err[1]);
  Ended ended;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) ended.err.append(buffer, n);
  close(err[0]);
  waitpid(child, &ended.wait_status, 0);
  return ended;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::ofstream out(path);
  for (const auto& line : lines) out << line << '\n';
}

// The number of the first line after the header that holds `what` (" W 0300 " and the like).
std::size_t first_line_with(const std::vector<std::string>& lines, const std::string& what) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(what) != std::string::npos) return i;
  return lines.size();
}

// A recording edited so that the program leaves it.
struct Divergence {
  const char* name;
  void (*edit)(std::vector<std::string>& lines);
};

const Divergence kDivergences[] = {
    {"TheEndRecordCut", [](std::vector<std::string>& lines) { lines.pop_back(); }},
    {"HalfTheRunCut", [](std::vector<std::string>& lines) { lines.resize(lines.size() / 2); }},
    {"AWrittenValueChanged",
     [](std::vector<std::string>& lines) {
       const std::size_t at = first_line_with(lines, " W 0300 ");
       ASSERT_LT(at, lines.size());
       std::string& line = lines[at];
       const std::size_t value = line.find(" W 0300 ") + 8;
       line[value] = line[value] == 'F' ? '0' : 'F';
     }},
    {"AReadAnswerChanged",
     [](std::vector<std::string>& lines) {
       const std::size_t at = first_line_with(lines, " R 0305 ");
       ASSERT_LT(at, lines.size());
       std::string& line = lines[at];
       const std::size_t value = line.find(" R 0305 ") + 8;
       line[value] = line[value] == 'F' ? '0' : 'F';
     }},
};

// What a replay may be asked to keep, every one at once or one at a time.
std::vector<std::vector<std::string>> keepers(const std::filesystem::path& folder) {
  const std::string report = "--report=" + (folder / "replay.json").string();
  const std::string html = "--html=" + (folder / "replay.html").string();
  const std::string vcd = "--vcd=" + (folder / "replay.vcd").string();
  const std::string results = "--results=" + (folder / "results.db").string();
  return {{report},     {html},    {vcd},
          {"--status"}, {results}, {report, html, vcd, "--status", results}};
}

void PrintTo(const Divergence& divergence, std::ostream* out) {
  *out << divergence.name;
}

class ReplayThatDiverges : public ::testing::TestWithParam<Divergence> {};

// The replay stops with its one line and status 4, never a signal, and leaves none of the files
// it was asked to keep: they would hold a run that is not the recorded one.
TEST_P(ReplayThatDiverges, EndsWithStatus4AndOneLineWhateverKeepsTheRun) {
  testing_support::ScratchFolder folder;
  for (const bool recorded_with_status : {false, true}) {
    const auto recording = folder.path() / "run.trace";
    std::vector<std::string> record{kBinDir + "/relaytest16", "--sim", "--fast",
                                    "--trace=" + recording.string()};
    if (recorded_with_status) record.push_back("--status");
    // Through the loopback test, into the response-time test's first key wait.
    const Ended recorded = run(record, "1");
    ASSERT_TRUE(recorded.exited(3)) << recorded.err;
    auto lines = lines_of(recording);
    GetParam().edit(lines);
    const auto edited = folder.path() / "edited.trace";
    write_lines(edited, lines);
    for (const auto& keep : keepers(folder.path())) {
      std::vector<std::string> argv{kBinDir + "/relaytest16", "--replay=" + edited.string(),
                                    "--fast"};
      argv.insert(argv.end(), keep.begin(), keep.end());
      std::string shown = recorded_with_status ? "recorded with --status," : "";
      for (const auto& option : keep) shown += " " + option.substr(0, option.find('='));
      SCOPED_TRACE(shown);
      const Ended replayed = run(argv);
      EXPECT_TRUE(replayed.exited(4))
          << "wait status " << replayed.wait_status << ": " << replayed.err;
      EXPECT_EQ(std::count(replayed.err.begin(), replayed.err.end(), '\n'), 1) << replayed.err;
      EXPECT_NE(replayed.err.find("relaytest16: the replay left its recording at access "),
                std::string::npos)
          << replayed.err;
      for (const char* kept : {"replay.json", "replay.html", "replay.vcd", "results.db"})
        EXPECT_FALSE(std::filesystem::exists(folder.path() / kept)) << kept;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKeeper, ReplayThatDiverges, ::testing::ValuesIn(kDivergences),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
