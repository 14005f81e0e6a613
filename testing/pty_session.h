// SPDX-License-Identifier: GPL-2.0-or-later
// A program binary run in a pseudo-terminal of its own, 80x25 with TERM=xterm, as an operator's
// terminal runs it: the test types into it, reads what it shows, signals it, and looks at the
// terminal's modes while it runs, when it stops and after it ends.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class PtySession {
 public:
  enum class Leader {
    // The program leads the terminal's session (ssh -t, a tmux pane's command, setsid): its
    // process group is orphaned, so the kernel drops a stop signal left to its default.
    program,
    // The program is the foreground job of a shell that leads the session: a stop signal stops
    // it, and after it ends the shell takes the terminal back and reads what waits in its input.
    shell,
  };

  // `environment`: NAME=VALUE entries set for the program besides TERM=xterm, in place of any
  // the test's own environment has.
  PtySession(const std::vector<std::string>& argv, Leader leader,
             const std::vector<std::string>& environment = {});
  ~PtySession();  // a program still running is killed
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return program_; }

  // Typed at the terminal (Ctrl-C as "\x03" raises SIGINT as a real one does).
  void type(std::string_view bytes) const;
  // Reads what the program shows until `text` is in it; false after `limit`.
  bool wait_for(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(30));
  // Takes what the program has written so far, without waiting. The terminal passes output on
  // asynchronously, so the last bytes written may still be on their way.
  void drain();
  // While output is held the program's next write to the terminal waits (as Ctrl-S does with flow
  // control on), whatever modes it sets: a program that must write before it ends cannot end.
  void hold_output() const;
  void release_output() const;
  const std::string& output() const { return output_; }

  // The process state the kernel shows ('T': stopped; 'Z' or 0: ended).
  char state() const;
  // True once the program has ended (its status is then in status()).
  bool ended();
  // Waits for the end, reading the output meanwhile; the wait status, nullopt after `limit`.
  std::optional<int> wait_end(std::chrono::seconds limit = std::chrono::seconds(60));
  std::optional<int> status() const { return status_; }
  // Leader::shell: after the end, what the shell found waiting in its input.
  const std::string& left_for_shell() const { return left_for_shell_; }

  // The terminal's modes now.
  termios modes() const;
  // What the terminal shows, by the output so far: the alternate screen (entered, not left).
  bool on_alternate_screen() const;
  // Echo and line editing on, and the normal screen: as a shell wants its terminal. Only while the
  // program is stopped or has ended: everything it wrote is read first.
  bool in_shell_mode();

 private:
  bool pump(int timeout_ms);
  // Reads until all the program wrote before now has come (output not held).
  void catch_up();

  Leader leader_;
  int master_ = -1;
  int terminal_ = -1;  // the terminal's own side, opened without making it ours
  int report_ = -1;    // Leader::shell: the shell's pipe (the job's pid, then its end)
  pid_t leader_pid_ = -1;
  pid_t program_ = -1;
  std::string output_;
  std::optional<int> status_;
  std::string left_for_shell_;
};

}  // namespace testing_support
