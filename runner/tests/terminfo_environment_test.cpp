// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/terminfo_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TerminfoEnvironment, APrivilegedStartForgetsEveryTerminfoTheUserNames) {
  const char* names[] = {"TERMINFO", "TERMINFO_DIRS", "TERMCAP", "HOME"};
  for (const bool privileged : {false, true}) {
    // Set anew on each pass, so that the privileged pass has something to remove whatever the pass
    // before it did.
    for (const char* name : names) ::setenv(name, "/home/user/evil", 1);
    ::setenv("TERM", "xterm", 1);
    runner::keep_terminfo_to_the_system(privileged);
    // Checks both ways: a privileged start must unset each name, an ordinary one must keep it.
    for (const char* name : names)
      EXPECT_EQ(std::getenv(name) == nullptr, privileged) << name << ", privileged " << privileged;
    // Stops here on null, from which the next line could not build a string.
    ASSERT_NE(std::getenv("TERM"), nullptr);
    EXPECT_EQ(std::string(std::getenv("TERM")), "xterm");  // the type still comes from the user
  }
}

TEST(TerminfoEnvironment, ATestRunIsNoPrivilegedStart) {
  EXPECT_FALSE(runner::started_privileged());
}

}  // namespace
