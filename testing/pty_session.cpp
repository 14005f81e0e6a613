// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

// Runs a program on a pseudo-terminal of 25 rows by 80 columns, either as the session's leader or
// as the foreground job of a small shell process, while the test types, collects output and
// watches for the end. The shell reports through a pipe, in a fixed order that the reading side
// must match: the job's pid, its wait status, then the length and bytes of the input it left
// unread. Output is gathered only when pump() runs, so the methods that wait keep pumping.
extern char** environ;

namespace testing_support {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void exec_program(int terminal, char* const* argv, char* const* envp) {
  dup2(terminal, STDIN_FILENO);
  dup2(terminal, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);
  if (terminal > STDERR_FILENO) close(terminal);
  // Runs that end by a signal that dumps core leave no core files behind.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Every signal at its default and none blocked, as a shell starts its jobs, whatever the test
  // was started with: under nohup, or as a background job of a script (SIGINT and SIGQUIT), an
  // ignored signal stays ignored in the program, which keeps it so, and the run never ends by it.
  for (int number = 1; number < NSIG; ++number)
    if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, envp);
  _exit(127);
}

void write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// False when the other end closes before all the bytes have come; a size of 0 succeeds without
// reading.
bool read_all(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The shell that leads the session: runs the program as its foreground job, waits for its end,
// takes the terminal back and looks at what waits in its input.
[[noreturn]] void run_shell(int terminal, int report, char* const* argv, char* const* envp) {
  const pid_t job = fork();
  if (job == 0) {
    close(report);
    // Both the job and the shell set the group, so it exists whichever of them runs first.
    setpgid(0, 0);
    // A background process that sets the foreground group gets SIGTTOU, which would stop it, so
    // the signal is ignored for that call.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(terminal, getpid());
    signal(SIGTTOU, SIG_DFL);
    exec_program(terminal, argv, envp);
  }
  // Nothing has been reported, so the constructor's read meets the end of the pipe and fails.
  if (job < 0) _exit(126);
  setpgid(job, job);
  write_all(report, &job, sizeof job);
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(terminal, getpgrp());
  // What the shell would read next, whole lines or not.
  termios found{};
  tcgetattr(terminal, &found);
  termios modes = found;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // With both at 0 the read returns at once with what is there, so an empty input cannot hold the
  // shell.
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  tcsetattr(terminal, TCSANOW, &modes);
  char waiting[64];
  ssize_t n = read(terminal, waiting, sizeof waiting);
  const int length = n > 0 ? static_cast<int>(n) : 0;
  // The job's own modes are back before the report goes out, so a test that sees the end also sees
  // the modes the job left.
  tcsetattr(terminal, TCSANOW, &found);
  write_all(report, &status, sizeof status);
  write_all(report, &length, sizeof length);
  write_all(report, waiting, static_cast<std::size_t>(length));
  _exit(0);
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& argv, Leader leader,
                       const std::vector<std::string>& environment)
    : leader_(leader) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) fail("no pseudo-terminal");
  const std::string name = ptsname(master_);
  const winsize size{25, 80, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  // The parent keeps this side open so that reading the master does not fail once the program has
  // closed its own, and so that modes can still be read.
  terminal_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0) fail("cannot open the pseudo-terminal's own side");
  int pipe_fds[2] = {-1, -1};
  if (leader == Leader::shell && pipe2(pipe_fds, O_CLOEXEC) != 0) fail("no pipe");

  // Everything the child needs is made before fork.
  std::vector<std::string> env_text = {"TERM=xterm"};
  env_text.insert(env_text.end(), environment.begin(), environment.end());
  const std::size_t set_here = env_text.size();
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const auto named = [&](std::string_view name) { return text.starts_with(name); };
    // Many programs prefer these to the window size set above, so inherited values are not passed
    // on.
    if (named("LINES=") || named("COLUMNS=")) continue;
    bool replaced = false;
    // The name is compared with its equals sign, so TERM=xterm displaces an inherited TERM=linux
    // but leaves TERMINFO=x alone; each entry given must have one.
    for (std::size_t i = 0; i < set_here && !replaced; ++i)
      replaced = named(std::string_view(env_text[i]).substr(0, env_text[i].find('=') + 1));
    if (!replaced) env_text.emplace_back(text);
  }
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text(argv);
  std::vector<char*> args;
  for (auto& arg : argv_text) args.push_back(arg.data());
  args.push_back(nullptr);

  leader_pid_ = fork();
  if (leader_pid_ < 0) fail("fork");
  if (leader_pid_ == 0) {
    setsid();
    // The session's first terminal opened becomes its controlling terminal.
    const int terminal = ::open(name.c_str(), O_RDWR);
    if (terminal < 0) _exit(125);
    if (leader == Leader::program) exec_program(terminal, args.data(), envp.data());
    close(pipe_fds[0]);
    run_shell(terminal, pipe_fds[1], args.data(), envp.data());
  }
  if (leader == Leader::program) {
    program_ = leader_pid_;
    return;
  }
  close(pipe_fds[1]);
  report_ = pipe_fds[0];
  if (!read_all(report_, &program_, sizeof program_)) fail("the shell did not start the program");
}

PtySession::~PtySession() {
  if (!status_) {
    kill(program_, SIGKILL);
    if (leader_ == Leader::shell) kill(leader_pid_, SIGKILL);
  }
  int ignored = 0;
  // Under a shell the end was learnt from the pipe, so the shell is still to be reaped; a program
  // already reaped by ended() just makes this call fail at once.
  waitpid(leader_pid_, &ignored, 0);
  for (int fd : {master_, terminal_, report_})
    if (fd >= 0) close(fd);
}

void PtySession::type(std::string_view bytes) const {
  write_all(master_, bytes.data(), bytes.size());
}

// False covers a timeout, a hang-up and a failed read alike; one call takes at most 4096 bytes.
bool PtySession::pump(int timeout_ms) {
  pollfd pfd{master_, POLLIN, 0};
  if (::poll(&pfd, 1, timeout_ms) <= 0 || !(pfd.revents & POLLIN)) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void PtySession::drain() {
  while (pump(0)) {
  }
}

void PtySession::hold_output() const {
  if (tcflow(terminal_, TCOOFF) != 0) fail("cannot hold the terminal's output");
}

void PtySession::release_output() const {
  if (tcflow(terminal_, TCOON) != 0) fail("cannot release the terminal's output");
}

void PtySession::catch_up() {
  // The terminal's own side writes a mark after what the program wrote; once the mark has come,
  // so has all of that.
  static constexpr std::string_view kMark = "<pty-session: caught up>";
  const std::size_t from = output_.size();
  const int flags = fcntl(terminal_, F_GETFL);
  // A full or held terminal then gives EAGAIN instead of blocking, and pumping can make room. The
  // program's side was opened separately, so its descriptors do not become non-blocking.
  fcntl(terminal_, F_SETFL, flags | O_NONBLOCK);
  // Only a terminal that passes nothing on at all reaches the limit.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto check_limit = [&] {
    if (std::chrono::steady_clock::now() > limit)
      throw std::runtime_error("the terminal passed on no output for 60 s (is it held?)");
  };
  std::size_t written = 0;
  while (written < kMark.size()) {
    const ssize_t n = write(terminal_, kMark.data() + written, kMark.size() - written);
    if (n > 0) written += static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) fail("cannot write to the terminal");
    pump(10);
    check_limit();
  }
  fcntl(terminal_, F_SETFL, flags);
  std::size_t at = std::string::npos;
  while ((at = output_.find(kMark, from)) == std::string::npos) {
    pump(10);
    check_limit();
  }
  output_.erase(at, kMark.size());
}

// Searches all the output since the start, so text that came earlier counts at once.
bool PtySession::wait_for(std::string_view text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump(10);
  }
  return true;
}

char PtySession::state() const {
  const int fd = ::open(("/proc/" + std::to_string(program_) + "/stat").c_str(), O_RDONLY);
  if (fd < 0) return 0;
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return 0;  // reaped as it was read
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  // The name in brackets may itself contain brackets, so the last one counts: in "12 (a) b) S 1"
  // the state S stands two characters after it.
  const auto name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= text.size()) return 0;
  return text[name_end + 2];
}

bool PtySession::ended() {
  if (status_) return true;
  if (leader_ == Leader::program) {
    int status = 0;
    if (waitpid(leader_pid_, &status, WNOHANG) != leader_pid_) return false;
    status_ = status;
    return true;
  }
  pollfd pfd{report_, POLLIN, 0};
  // A closed pipe also counts as ready, so a shell that died is noticed by the failed read below.
  if (::poll(&pfd, 1, 0) <= 0) return false;
  int status = 0;
  int length = 0;
  if (!read_all(report_, &status, sizeof status) || !read_all(report_, &length, sizeof length))
    throw std::runtime_error("the shell ended without saying how its job ended");
  left_for_shell_.resize(static_cast<std::size_t>(length));
  if (!read_all(report_, left_for_shell_.data(), left_for_shell_.size()))
    throw std::runtime_error("the shell ended without saying what it read");
  status_ = status;
  return true;
}

std::optional<int> PtySession::wait_end(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ended()) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    // Pumping keeps the program from blocking on a full terminal before it can end.
    pump(1);
  }
  drain();
  // This is the raw wait status, to be taken apart with WIFEXITED and its kind; on Linux an exit
  // with 3 is stored as 768.
  return status_;
}

termios PtySession::modes() const {
  termios modes{};
  if (tcgetattr(terminal_, &modes) != 0) fail("cannot read the terminal's modes");
  return modes;
}

bool PtySession::on_alternate_screen() const {
  const auto entered = output_.rfind("\x1b[?1049h");
  const auto left = output_.rfind("\x1b[?1049l");
  if (entered == std::string::npos) return false;
  // The later sequence decides: entered at 10 and left at 50 gives false, entered again at 90
  // gives true.
  return left == std::string::npos || left < entered;
}

bool PtySession::in_shell_mode() {
  // Text still in transit could hold a screen switch, so it is collected before the output is
  // searched.
  catch_up();
  const termios now = modes();
  return (now.c_lflag & ECHO) && (now.c_lflag & ICANON) && !on_alternate_screen();
}

}  // namespace testing_support
