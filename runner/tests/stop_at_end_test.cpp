// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-Z (SIGTSTP) and its neighbours while a program gives its terminal back: a real program in
// a pseudo-terminal, the key that ends cospoll, then stop signals all through the way out. It
// never crashes, the terminal ends as the shell wants it, and a stop that stops the program finds
// the terminal that way too.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_session.h"

namespace {

using testing_support::PtySession;
using Leader = PtySession::Leader;
using std::chrono::microseconds;

const std::string kCospoll = std::string(BENCH_BIN_DIR) + "/cospoll";
// A sanitizer build's leak check at exit stops the process's threads by tracing them, and stop
// and continue signals arriving meanwhile can leave it waiting for ever; leaks are the other
// tests' to find.
const std::vector<std::string> kEnvironment = {"ASAN_OPTIONS=detect_leaks=0"};

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// Cospoll polling on the simulated bench, its screen up.
void start_polling(PtySession& run) {
  ASSERT_TRUE(run.wait_for("old A:")) << run.output();
}

// As under ssh -t or as a tmux pane's command: the kernel drops the stop itself, so the handlers
// that see the signal are all there is. Signals come every `gap`, from the key to the end, so
// every step of the way out meets some.
TEST(StopAtEnd, SignalsThroughoutTheWayOutOfASessionLeader) {
  const int signals[] = {SIGTSTP, SIGTSTP, SIGCONT, SIGTSTP, SIGTTOU};
  for (const int gap_us : {20, 50, 100, 200, 400, 800, 1500}) {
    SCOPED_TRACE("a signal every " + std::to_string(gap_us) + " us");
    PtySession run({kCospoll, "--sim", "--fast"}, Leader::program, kEnvironment);
    start_polling(run);
    run.type("x");
    int sent = 0;
    for (; !run.ended() && sent < 200'000; ++sent) {
      kill(run.pid(), signals[sent % std::size(signals)]);
      std::this_thread::sleep_for(microseconds(gap_us));
      run.drain();
    }
    const auto status = run.wait_end();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << describe(*status) << " after " << sent << " signals";
    EXPECT_TRUE(run.in_shell_mode()) << "the terminal is left in the program's modes";
  }
}

// As a job of an interactive shell: a stop stops the program, and whenever it does, the shell
// gets its terminal as it wants it; the job goes on when continued and ends as it would have.
// The first stop comes right after the key, the next each time it is continued.
TEST(StopAtEnd, AJobStoppedOnItsWayOutLeavesTheShellItsTerminal) {
  for (const int gap_us : {0, 20, 100, 300}) {
    SCOPED_TRACE("continued, then stopped again after " + std::to_string(gap_us) + " us");
    PtySession run({kCospoll, "--sim", "--fast"}, Leader::shell, kEnvironment);
    start_polling(run);
    // The program gives the screen back before it ends, so with its output held the first stop
    // reaches it before the end, however soon it takes the key.
    run.hold_output();
    run.type("x");
    kill(run.pid(), SIGTSTP);
    run.release_output();
    int stops = 0;
    for (bool first = true; !run.ended() && stops < 1000; first = false) {
      if (!first) kill(run.pid(), SIGTSTP);
      // It stops soon (at once, or where the terminal can be given to the shell), or has ended.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (run.state() != 'T' && !run.ended() && std::chrono::steady_clock::now() < limit)
        run.drain();
      if (run.state() != 'T') break;
      ++stops;
      run.drain();
      EXPECT_TRUE(run.in_shell_mode())
          << "stop " << stops << " left the shell a program's terminal";
      kill(run.pid(), SIGCONT);
      std::this_thread::sleep_for(microseconds(gap_us));
    }
    const auto status = run.wait_end();
    ASSERT_TRUE(status) << "the program did not end after " << stops << " stops; state "
                        << run.state();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << describe(*status) << " after " << stops << " stops";
    EXPECT_GT(stops, 0) << "the stop right after the key never stopped the program";
    EXPECT_TRUE(run.in_shell_mode()) << "the terminal is left in the program's modes";
  }
}

}  // namespace
