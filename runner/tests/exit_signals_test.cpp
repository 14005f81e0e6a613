// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "runner/setup_steps.h"
#include "station/exit_signal.h"

namespace {

// Gives SIGTERM a handler and sets SIGHUP to ignored, then compares both while the signal object
// lives and after it is gone. These settings belong to the whole process, so the test puts both
// back to the default at its end.
void own_handler(int) {}

sighandler_t handler_of(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(ExitSignals, TakeOverForTheRunAndPutBackWhatTheyFound) {
  std::signal(SIGTERM, &own_handler);
  std::signal(SIGHUP, SIG_IGN);
  {
    runner::ExitSignals signals;
    EXPECT_NE(handler_of(SIGTERM), &own_handler) << "the run's handler ends the run";
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "an ignored signal stays ignored (nohup)";
  }
  EXPECT_EQ(handler_of(SIGTERM), &own_handler);
  EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

// `body` in a child process: its wait status.
int in_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

bool blocked(int signal) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, signal) == 1;
}

// A closed pipe, a file grown past its limit, a timer, a real-time signal: each ends the run, not
// the process, while the run goes on.
TEST(ExitSignals, EachSignalFromOutsideIsTheRunsToEnd) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGALRM, SIGRTMIN}) {
    const int status = in_child([signal] {
      runner::ExitSignals signals;
      station::pending_exit_signal = 0;
      raise(signal);
      return station::pending_exit_signal == signal ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << strsignal(signal) << ": " << status;
  }
}

// A signal blocked by whatever started the run still ends it, and is blocked again after; the run
// that ended by it ends the process by it, however the mask is then.
TEST(ExitSignals, ASignalBlockedAtTheStartStillEndsTheRun) {
  const int taken = in_child([] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    {
      runner::ExitSignals signals;
      if (blocked(SIGTERM)) return 1;
      station::pending_exit_signal = 0;
      raise(SIGTERM);
      if (station::pending_exit_signal != SIGTERM) return 2;
    }
    return blocked(SIGTERM) ? 0 : 3;
  });
  EXPECT_TRUE(WIFEXITED(taken) && WEXITSTATUS(taken) == 0) << taken;

  const int ended = in_child([] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    runner::ExitSignals::end_by_signal(128 + SIGINT);
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGINT) << ended;
}

// Whichever standard descriptor was left closed is /dev/null before anything else is opened, so
// no file opened later becomes the screen's output or the error stream.
TEST(ClosedStandardDescriptors, EachOneClosedIsFilledWithTheNullDevice) {
  for (const auto& closed : std::vector<std::vector<int>>{{0}, {1}, {2}, {1, 2}, {0, 1, 2}}) {
    const int status = in_child([&closed] {
      for (int fd : closed) close(fd);
      if (!runner::fill_closed_standard_descriptors()) return 1;
      for (int fd : closed) {
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != makedev(1, 3))
          return 10 + fd;
      }
      const int next = open("/dev/null", O_RDONLY);
      return next > 2 ? 0 : 2;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "closed " << closed.size() << " from " << closed[0] << ": " << WEXITSTATUS(status);
  }
}

}  // namespace
