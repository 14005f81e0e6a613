// SPDX-License-Identifier: GPL-2.0-or-later
// How a real program's run ends in its own terminal: every signal that would end the process
// ends the run instead (the terminal back, the report naming the signal, then the process ends by
// it), and what the shell finds in its input after the end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/pty_session.h"
#include "testing/scratch_folder.h"

namespace {

using testing_support::PtySession;
using Leader = PtySession::Leader;

const std::string kBinDir = BENCH_BIN_DIR;

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

nlohmann::json read_report(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

TEST(RunEnd, EverySignalThatWouldEndTheProcessEndsTheRunFirst) {
  const struct {
    int signal;
    const char* ended;
  } cases[] = {
      {SIGTERM, "signal SIGTERM"},     {SIGHUP, "signal SIGHUP"},   {SIGQUIT, "signal SIGQUIT"},
      {SIGUSR1, "signal SIGUSR1"},     {SIGUSR2, "signal SIGUSR2"}, {SIGALRM, "signal SIGALRM"},
      {SIGVTALRM, "signal SIGVTALRM"}, {SIGPROF, "signal SIGPROF"}, {SIGXCPU, "signal SIGXCPU"},
      {SIGXFSZ, "signal SIGXFSZ"},     {SIGIO, "signal SIGPOLL"},   {SIGSTKFLT, "signal SIGSTKFLT"},
      {SIGPWR, "signal SIGPWR"},       {SIGRTMIN, nullptr},         {SIGRTMAX, nullptr},
  };
  testing_support::ScratchFolder folder;
  for (const auto& c : cases) {
    const std::string ended = c.ended ? c.ended : "signal " + std::to_string(c.signal);
    SCOPED_TRACE(ended);
    const auto report = folder.path() / (std::to_string(c.signal) + ".json");
    PtySession run({kBinDir + "/cospoll", "--sim", "--report=" + report.string()}, Leader::program);
    ASSERT_TRUE(run.wait_for("old A:")) << run.output();
    kill(run.pid(), c.signal);
    const auto status = run.wait_end();
    ASSERT_TRUE(status) << "the program did not end";
    // The shell sees 128 + N: the process ended by the signal itself.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << describe(*status);
    EXPECT_TRUE(run.in_shell_mode()) << "the terminal is left in the program's modes";
    const auto record = read_report(report);
    ASSERT_TRUE(record.is_object()) << "no report";
    EXPECT_EQ(record.value("outcome", ""), "ABORTED");
    EXPECT_EQ(record.value("ended", ""), ended);
  }
}

// As DOS did, a key the program left unread waits for the shell, but not after Ctrl-C: the
// operator wants the run gone, keys and all. Relaytest16 reads both keys typed at its first
// prompt, takes one and is in its two-second loopback test when Ctrl-C comes.
TEST(RunEnd, OnlyARunThatEndsByItselfLeavesItsUnreadKeysForTheShell) {
  {
    SCOPED_TRACE("cospoll ended by a key");
    PtySession run({kBinDir + "/cospoll", "--sim"}, Leader::shell);
    ASSERT_TRUE(run.wait_for("old A:")) << run.output();
    run.type("x");
    const auto status = run.wait_end();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    EXPECT_EQ(run.left_for_shell(), "x") << "the key that ended the run is not the shell's";
  }
  SCOPED_TRACE("relaytest16 ended by Ctrl-C with a key typed ahead");
  bool seen = false;
  // A machine so loaded that the loopback test ended before Ctrl-C came shows nothing: again.
  for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
    PtySession run({kBinDir + "/relaytest16", "--sim"}, Leader::shell);
    ASSERT_TRUE(run.wait_for("hit any key to start loopback test.")) << run.output();
    // Both keys reach the program at once; the loopback test's heading shows it took the first.
    run.type("ab");
    ASSERT_TRUE(run.wait_for("Output")) << run.output();
    if (run.output().find("Press any key to continue") != std::string::npos) continue;
    run.type("\x03");
    const auto status = run.wait_end();
    ASSERT_TRUE(status) << "the program did not end";
    if (run.output().find("Press any key to continue") != std::string::npos) continue;
    seen = true;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << describe(*status);
    EXPECT_EQ(run.left_for_shell(), "") << "a key typed ahead of Ctrl-C reached the shell";
    EXPECT_TRUE(run.in_shell_mode());
  }
  EXPECT_TRUE(seen) << "Ctrl-C never came while a key was unread";
}

}  // namespace
