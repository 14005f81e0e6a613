// SPDX-License-Identifier: GPL-2.0-or-later
// --replay as a shell runs it: a recording that the program leaves ends the replay with status 4
// and one line, whatever keeps the run, and nothing of the replayed run is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/pty_session.h"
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

// A run ended by SIGTERM while it waited for a key replays to the same end: the replay, too, ends
// by SIGTERM, once the terminal is back, and nothing is said of a divergence.
TEST(ReplayOfASignal, EndsByTheSameSignal) {
  testing_support::ScratchFolder folder;
  const auto recording = folder.path() / "run.trace";
  {
    testing_support::PtySession field(
        {kBinDir + "/relaytest16", "--sim", "--fast", "--trace=" + recording.string()},
        testing_support::PtySession::Leader::program);
    ASSERT_TRUE(field.wait_for("hit any key")) << field.output();
    ASSERT_EQ(kill(field.pid(), SIGTERM), 0);
    const auto ended = field.wait_end();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGTERM) << *ended;
  }
  const auto end = lines_of(recording).back();
  ASSERT_NE(end.find(" status 143 signal 15 screen "), std::string::npos) << end;
  const Ended replayed = run({kBinDir + "/relaytest16", "--replay=" + recording.string(), "--fast",
                              "--report=" + (folder.path() / "replay.json").string()});
  EXPECT_TRUE(WIFSIGNALED(replayed.wait_status) && WTERMSIG(replayed.wait_status) == SIGTERM)
      << replayed.wait_status << ": " << replayed.err;
  EXPECT_EQ(replayed.err, "");
  std::ifstream report(folder.path() / "replay.json");
  const std::string text((std::istreambuf_iterator<char>(report)), {});
  EXPECT_NE(text.find("\"exit_status\": 143"), std::string::npos) << text;
}

// The operator: an ordinary user, for whom a file capability or set-user-ID is the only privilege.
constexpr const char* kOperator = "65534";

// `argv` as the operator, with no other group.
std::vector<std::string> as_operator(std::vector<std::string> argv) {
  std::vector<std::string> wrapped{"/usr/bin/setpriv", std::string("--reuid=") + kOperator,
                                   std::string("--regid=") + kOperator, "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// A copy of relaytest16 in `folder` that the operator can run, privileged as `how` says (a
// file capability, or set-user-ID root); empty where it cannot be made so.
std::string privileged_copy(const std::filesystem::path& folder, const std::string& how) {
  const auto copy = folder / "relaytest16";
  std::filesystem::copy_file(kBinDir + "/relaytest16", copy);
  if (chmod(copy.c_str(), 0755) != 0) return "";
  if (how == "setuid") return chmod(copy.c_str(), 04755) == 0 ? copy.string() : "";
  const std::string command = "setcap " + how + " " + copy.string() + " 2>/dev/null";
  return std::system(command.c_str()) == 0 ? copy.string() : "";
}

// A field run's recording in `folder`, which every user may read.
std::filesystem::path recording_in(const std::filesystem::path& folder) {
  const auto recording = folder / "run.trace";
  const Ended recorded =
      run({kBinDir + "/relaytest16", "--sim", "--fast", "--trace=" + recording.string()}, "1");
  EXPECT_TRUE(recorded.exited(3)) << recorded.err;
  chmod(recording.c_str(), 0644);
  return recording;
}

std::string status_line(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(name + ":")) return line;
  return "";
}

// A replay by a binary with a file capability holds none of it, and is confined, by the time it
// reads its recording: a FIFO, which the replay opens once it is ready to read, and which gets
// the recording only after the test has looked at the process.
TEST(ReplayPrivileges, NoCapabilityAndTheConfinementBeforeTheRecordingIsRead) {
  if (geteuid() != 0) GTEST_SKIP() << "a file capability and another user need root";
  testing_support::ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string copy = privileged_copy(folder.path(), "cap_sys_rawio+ep");
  if (copy.empty()) GTEST_SKIP() << "setcap cannot give a file capability here";
  const auto recording = recording_in(folder.path());
  const auto fifo = folder.path() / "fifo.trace";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);

  const auto argv = as_operator({copy, "--replay=" + fifo.string(), "--fast"});
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Returns once the replay has opened the recording: it waits for its first byte now.
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  std::ifstream status_file("/proc/" + std::to_string(child) + "/status");
  const std::string status((std::istreambuf_iterator<char>(status_file)), {});
  EXPECT_EQ(status_line(status, "CapEff"), "CapEff:\t0000000000000000") << status;
  EXPECT_EQ(status_line(status, "CapPrm"), "CapPrm:\t0000000000000000") << status;
  EXPECT_EQ(status_line(status, "Seccomp"), "Seccomp:\t2") << status;
  EXPECT_EQ(status_line(status, "Uid"), "Uid:\t65534\t65534\t65534\t65534") << status;
  // No group of the caller is kept (the kernel ends the line with a space).
  EXPECT_EQ(status_line(status, "Groups"), "Groups:\t ") << status;

  std::ifstream in(recording);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(writer);
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 3) << wait_status;
}

// A set-user-ID copy writes what the replay keeps as the operator: never into a folder of root's
// that the operator cannot write, whatever file stands there.
TEST(ReplayPrivileges, ASetUserIdCopyCannotWriteWhereTheOperatorCannot) {
  if (geteuid() != 0) GTEST_SKIP() << "a set-user-ID root copy and another user need root";
  testing_support::ScratchFolder folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string copy = privileged_copy(folder.path(), "setuid");
  ASSERT_FALSE(copy.empty());
  const auto recording = recording_in(folder.path());
  const auto closed = folder.path() / "root-only";
  std::filesystem::create_directory(closed);
  ASSERT_EQ(chmod(closed.c_str(), 0700), 0);
  for (const char* option : {"--report", "--html", "--vcd"}) {
    SCOPED_TRACE(option);
    const auto target = closed / "secret";
    {
      std::ofstream secret(target);
      secret << "root's own\n";
    }
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const Ended replayed = run(as_operator({copy, "--replay=" + recording.string(), "--fast",
                                            std::string(option) + "=" + target.string()}));
    EXPECT_TRUE(replayed.exited(2)) << replayed.wait_status << ": " << replayed.err;
    EXPECT_EQ(std::count(replayed.err.begin(), replayed.err.end(), '\n'), 1) << replayed.err;
    EXPECT_NE(replayed.err.find("Permission denied"), std::string::npos) << replayed.err;
    std::ifstream secret(target);
    const std::string text((std::istreambuf_iterator<char>(secret)), {});
    EXPECT_EQ(text, "root's own\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(closed),
                            std::filesystem::directory_iterator()),
              1)
        << "a file was left beside it";
  }
}

}  // namespace
