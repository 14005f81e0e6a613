// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <csignal>

#include "runner/setup_steps.h"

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

}  // namespace
