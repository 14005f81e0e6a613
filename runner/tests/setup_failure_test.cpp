// SPDX-License-Identifier: GPL-2.0-or-later
// A set-up step that fails once the terminal has been taken (the trace's or the waveform's header
// that a device refuses): the terminal is given back before the step's line is printed, so the
// operator's shell gets its modes and its screen back with the line on it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "testing/pty_session.h"

namespace {

using testing_support::PtySession;

const std::string kBinDir = BENCH_BIN_DIR;

TEST(Failure, AFileThatCannotBeStartedIsNamedOnTheShellsScreen) {
  const struct {
    const char* option;
    const char* line;
  } cases[] = {
      {"--trace=/dev/full",
       "cospoll: cannot write the trace file /dev/full: No space left on device"},
      {"--vcd=/dev/full",
       "cospoll: cannot write the waveform file /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    PtySession run({kBinDir + "/cospoll", "--sim", "--fast", c.option},
                   PtySession::Leader::program);
    const auto status = run.wait_end();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status;
    EXPECT_TRUE(run.in_shell_mode()) << "the terminal is left in the program's modes";
    // The line comes after everything the screen library wrote: nothing draws over it.
    const std::string& output = run.output();
    const auto line = output.rfind(c.line);
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_EQ(output.find('\x1b', line), std::string::npos) << output.substr(line);
    EXPECT_EQ(output.substr(line), std::string(c.line) + "\r\n");
  }
}

}  // namespace
