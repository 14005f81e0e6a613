// SPDX-License-Identifier: GPL-2.0-or-later
// A key whose bytes come in pieces (a slow link, a serial console) is one key: relaytest16 in a
// terminal of its own, brought to its interrupt test, given Up or F5 (two codes: one begins the
// test, the other ends it), then a key to end the TTL display and one more. Whatever the pieces,
// the shell then finds what it finds when the key came whole; a key taken as three would have
// ended the TTL display itself. ESCDELAY makes the escape delay long, so pieces 60 ms apart are
// surely within it however loaded the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/pty_session.h"

namespace {

using testing_support::PtySession;

// What the shell finds after the run, the key typed at the interrupt test's prompt in `pieces`.
std::string left_for_shell(const std::vector<std::string>& pieces) {
  PtySession run({std::string(BENCH_BIN_DIR) + "/relaytest16", "--sim", "--fast"},
                 PtySession::Leader::shell, {"ESCDELAY=10000"});
  const struct {
    const char* prompt;
    const char* key;
  } steps[] = {{"hit any key to start loopback test.", "a"},
               {"Press any key to continue with filter test.", "b"},
               {"Verify FLT jumpers are OFF", "c"},
               {"Install FLT jumpers", "d"},
               {"Hit any key to continue with IRQ test.", "e"}};
  for (const auto& step : steps) {
    EXPECT_TRUE(run.wait_for(step.prompt)) << run.output();
    run.type(step.key);
  }
  EXPECT_TRUE(run.wait_for("Press any key to begin the IRQ test.")) << run.output();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    run.type(pieces[i]);
  }
  EXPECT_TRUE(run.wait_for("Displaying TTL inputs")) << run.output();
  run.type("zq");
  const auto status = run.wait_end();
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  return run.left_for_shell();
}

TEST(SplitKey, AKeyInPiecesIsOneKey) {
  const std::string whole = left_for_shell({"\x1b[A"});
  const struct {
    const char* what;
    std::vector<std::string> pieces;
  } cases[] = {
      {"Up as Esc, [ and A", {"\x1b", "[", "A"}},
      {"F5 split after Esc [1", {"\x1b[1", "5~"}},
  };
  for (const auto& c : cases) EXPECT_EQ(left_for_shell(c.pieces), whole) << c.what;
}

}  // namespace
