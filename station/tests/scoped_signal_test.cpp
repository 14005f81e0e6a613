// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <csignal>

#include "station/scoped_signal.h"

namespace {

// Checks that a ScopedSignalHandler replaces a signal's handler only while it lives. The signal is
// not raised: the installed handler is read back and compared.
void found_handler(int) {}
void own_handler(int) {}

sighandler_t handler_of(int signal) {
  struct sigaction now {};
  // With a null new action, sigaction only reports the current one and changes nothing.
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(ScopedSignalHandler, HandlesTheSignalWhileItLivesThenPutsBackTheOneItFound) {
  std::signal(SIGWINCH, &found_handler);
  {
    station::ScopedSignalHandler scoped(SIGWINCH, &own_handler);
    EXPECT_EQ(handler_of(SIGWINCH), &own_handler);
  }
  EXPECT_EQ(handler_of(SIGWINCH), &found_handler);
  // Signal handlers belong to the whole process, so the default is put back for later tests.
  std::signal(SIGWINCH, SIG_DFL);
}

}  // namespace
