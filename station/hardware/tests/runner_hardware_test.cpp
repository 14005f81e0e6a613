// SPDX-License-Identifier: GPL-2.0-or-later
// The runner on the real board's path, with the ports stood in for: what it opens in which order,
// with which privileges, and how it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_system.h"
#include "relaytest16/record_profile.h"
#include "relaytest16/relaytest16.h"
#include "runner/run_program.h"
#include "station/exit.h"
#include "station/hardware/privileges.h"
#include "station/platform.h"
#include "testing/scratch_folder.h"

namespace {

using hardware_test::fake;
using hardware_test::FakeSystemScope;

constexpr uid_t kOperator = 65534;

// What the probe program found when it ran; reported to the parent through the exit status.
int probe_findings = 0;

void probe_main() {
  const auto now = station::hardware::current_privileges();
  if (now.effective_uid != kOperator || now.saved_uid != kOperator) probe_findings |= 1;
  if (now.effective != 0 || now.permitted != 0) probe_findings |= 2;
  station::outportb(0x300, 0x12);
  station::outportb(0x21, 0xB8);
  if (station::inportb(0x303) != 0x5A) probe_findings |= 4;
}

sim::BenchConfig no_bench() {
  return {};
}

struct ChildResult {
  int status = -1;
  std::string out, err;
};

std::string slurp(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Runs `body` in a child with no terminal and standard input at end of file; its return value is
// the exit status.
template <typename Body>
ChildResult in_child(Body body) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the runner finds no /dev/tty to draw on
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    int status = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
  }
  close(out[1]);
  close(err[1]);
  ChildResult result;
  result.out = slurp(out[0]);
  result.err = slurp(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

int run(std::vector<std::string> arguments, bool takes_board_interrupt = true) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return runner::run_program(
      static_cast<int>(arguments.size()), argv.data(),
      {"probe", "Probes the runner.", &probe_main, &no_bench, takes_board_interrupt});
}

TEST(RunnerOnTheRealBoard, OpensPortsThenDropsPrivilegesBeforeTheTraceFile) {
  if (geteuid() != 0) GTEST_SKIP() << "starting as a setuid-root program needs root";
  testing_support::ScratchFolder folder;
  // The program writes its trace after dropping to the operator.
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  const std::string trace = folder.path() / "trace.txt";

  ChildResult result = in_child([&] {
    FakeSystemScope scope;
    // As a setuid-root binary started by an operator.
    if (setresgid(kOperator, 0, 0) != 0 || setresuid(kOperator, 0, 0) != 0) return 90;
    int status = run({"probe", "--trace=" + trace});
    if (status != 0) return status;
    if (fake().ioperm_calls.empty() || fake().ioperm_calls[0].effective_uid != 0) return 91;
    return 100 + probe_findings;
  });

  EXPECT_EQ(result.status, 100) << result.err;
  EXPECT_NE(result.err.find("probe: no interrupt source is connected"), std::string::npos)
      << result.err;
  struct stat status {};
  ASSERT_EQ(stat(trace.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kOperator) << "the trace file was opened with privileges";
  std::FILE* file = std::fopen(trace.c_str(), "r");
  ASSERT_NE(file, nullptr);
  char line[4096] = {};
  std::vector<std::string> ports;
  while (std::fgets(line, sizeof line, file)) {
    std::string text(line);
    // The accesses only: not the comments, the header's records or the run's.
    if (text.find(" R ") == std::string::npos && text.find(" W ") == std::string::npos) continue;
    ports.push_back(text.substr(text.find(' ') + 1, 7));
  }
  std::fclose(file);
  EXPECT_EQ(ports, (std::vector<std::string>{"W 0300 ", "W 0021 ", "R 0303 "}));
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  int ioperm_errno;
  const char* says;
};

class RunnerRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RunnerRefuses, WithOneLineAndStatus2BeforeTheTerminal) {
  const RefusalCase& c = GetParam();
  ChildResult result = in_child([&] {
    FakeSystemScope scope;
    fake().ioperm_errno = c.ioperm_errno;
    fake().open_errno = ENOENT;
    std::vector<std::string> arguments{"probe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    return run(arguments);
  });
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.err.rfind("probe: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RunnerRefuses,
    ::testing::Values(RefusalCase{"NoPortAccess", {}, ENOSYS, "no access to I/O ports"},
                      RefusalCase{"NoPermission", {}, EPERM, "setcap cap_sys_rawio+ep /"},
                      RefusalCase{"MissingUioDevice",
                                  {"--uio=/dev/uio-none-such"},
                                  0,
                                  "cannot open the board's interrupt device /dev/uio-none-such"},
                      RefusalCase{
                          "UnreadableUioDevice", {"--uio=/dev/null"}, 0, "is not a UIO device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunnerOnTheRealBoard, AProgramWithoutTheInterruptNeitherWarnsNorTakesUio) {
  ChildResult plain = in_child([] {
    FakeSystemScope scope;
    return run({"probe"}, false);
  });
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");

  ChildResult with_uio = in_child([] {
    FakeSystemScope scope;
    int status = run({"probe", "--uio=/dev/uio0"}, false);
    return fake().ioperm_calls.empty() ? status : 99;
  });
  EXPECT_EQ(with_uio.status, 2);
  EXPECT_EQ(with_uio.err,
            "probe: unrecognized option '--uio=/dev/uio0'\n"
            "Try 'probe --help' for more information.\n");
}

}  // namespace

namespace {

// On the /dev/port path the descriptor kept after the drop is narrowed to the board's ports, once
// nothing privileged is left; a kernel that cannot is a refusal, not a run with every port open.
TEST(RunnerOnTheRealBoard, ConfinesTheKeptDevPortDescriptorAfterTheDrop) {
  if (geteuid() != 0) GTEST_SKIP() << "starting as a setuid-root program needs root";
  for (const bool confining_works : {true, false}) {
    ChildResult result = in_child([&] {
      FakeSystemScope scope;
      fake().ioperm_errno = ENOSYS;
      if (!confining_works) fake().confine_error = "cannot confine /dev/port: no seccomp";
      if (setresgid(kOperator, 0, 0) != 0 || setresuid(kOperator, 0, 0) != 0) return 90;
      const int status = run({"probe"}, false);
      const std::vector<hardware_test::FakeState::Confinement> asked{
          {hardware_test::kDevPortFd, 0x300, 0x307, kOperator}};
      if (fake().confined != asked) return 91;
      return status;
    });
    if (confining_works) {
      EXPECT_EQ(result.status, 0) << result.err;
    } else {
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.err, "probe: cannot confine /dev/port: no seccomp\n");
    }
  }
}

}  // namespace

namespace {

// Everything the program does after the filter is in place, the filter lets through: a whole
// relaytest16 run on the /dev/port path with its trace, report and waveform, to the keyboard
// closing at the first key wait.
TEST(RunnerOnTheRealBoard, RunsToItsEndUnderTheRealConfinement) {
  testing_support::ScratchFolder folder;
  const std::string trace = folder.path() / "run.trace";
  const std::string report = folder.path() / "run.json";
  const std::string vcd = folder.path() / "run.vcd";
  ChildResult run = in_child([&] {
    FakeSystemScope scope;
    fake().ioperm_errno = ENOSYS;
    fake().real_confinement = true;
    std::vector<std::string> arguments{"relaytest16", "--trace=" + trace, "--report=" + report,
                                       "--vcd=" + vcd};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status = runner::run_program(static_cast<int>(arguments.size()), argv.data(),
                                           {"relaytest16",
                                            "Bench test of a relay board.",
                                            &relaytest16::main,
                                            &sim::healthy_tervo16_bench,
                                            true,
                                            {sim::BoardKind::tervo16},
                                            &relaytest16::record_profile});
    if (fake().port_calls.empty()) return 99;
    // The waits on the wall clock kept the slack they asked for.
    std::FILE* slack = std::fopen("/proc/self/timerslack_ns", "r");
    long slack_ns = -1;
    if (!slack || std::fscanf(slack, "%ld", &slack_ns) != 1 || slack_ns != 1) return 98;
    std::fclose(slack);
    return status;
  });
  EXPECT_EQ(run.status, station::kExitKeyboardClosed) << run.err << " (98: timer slack)";
  std::FILE* file = std::fopen(report.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  EXPECT_NE(text.find("keyboard-closed"), std::string::npos) << text;
  struct stat trace_status {
  }, vcd_status{};
  ASSERT_EQ(stat(trace.c_str(), &trace_status), 0);
  ASSERT_EQ(stat(vcd.c_str(), &vcd_status), 0);
  EXPECT_GT(trace_status.st_size, 0);
  EXPECT_GT(vcd_status.st_size, 0);
}

// After the run, what the board's accesses say when the screens cannot: the accesses that never
// reached it (status 2, --status or not), else a board that never answered (an error line).
struct EndLineCase {
  const char* name;
  bool dev_port;  // ioperm fails, so the ports go through /dev/port
  int pread_errno, pwrite_errno;
  std::uint8_t port_value;
  bool with_status;
  int status;
  std::string err;
  bool driver = false;  // the driver's device is there
};

class RunnerEndsWith : public ::testing::TestWithParam<EndLineCase> {};

TEST_P(RunnerEndsWith, TheLineThatSaysWhatTheBoardAnswered) {
  const EndLineCase& c = GetParam();
  ChildResult result = in_child([&] {
    FakeSystemScope scope;
    if (c.dev_port) fake().ioperm_errno = ENOSYS;
    if (c.driver) fake().driver_open_errno = 0;
    fake().pread_errno = c.pread_errno;
    fake().pwrite_errno = c.pwrite_errno;
    fake().port_value = c.port_value;
    std::vector<std::string> arguments{"probe"};
    if (c.with_status) arguments.emplace_back("--status");
    return run(arguments, false);
  });
  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.err, c.err);
}

const std::string kFailedTail =
    "): the screens do not show the board; check that /dev/port is opened read-write and that no "
    "kernel lockdown or security policy refuses its reads and writes (see docs/hardware.md)\n";
const std::string kNoBoard =
    "probe: no board answered at ports 0x300-0x307 (all 1 reads returned FF): check that the "
    "board is fitted, set to base address 300 hex, seated and powered, and that its cable is "
    "connected\n";

// The probe writes 0x300 and reads 0x303 (its write of 0x21 goes to the virtual controller).
INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerEndsWith,
    ::testing::Values(
        EndLineCase{"WritesRefused", true, 0, EBADF, 0x5A, false, 2,
                    "probe: 1 of 2 accesses to the board's ports through /dev/port failed "
                    "(pwrite: Bad file descriptor" +
                        kFailedTail},
        // With --status the run also says how it reached the board.
        EndLineCase{"WritesRefusedWithStatus", true, 0, EBADF, 0x5A, true, 2,
                    "probe: 1 of 2 accesses to the board's ports through /dev/port failed "
                    "(pwrite: Bad file descriptor" +
                        kFailedTail + "probe: the board's ports were reached through /dev/port\n"},
        EndLineCase{"ThroughTheDriverWithStatus", false, 0, 0, 0x5A, true, 0,
                    "probe: the board's ports were reached through /dev/tervo-ports\n", true},
        EndLineCase{"ThroughIopermWithStatus", false, 0, 0, 0x5A, true, 0,
                    "probe: the board's ports were reached through ioperm\n"},
        // The driver's device taken from its driver during the run.
        EndLineCase{"DriverGone", false, ENODEV, ENODEV, 0x5A, false, 2,
                    "probe: 2 of 2 accesses to the board's ports through /dev/tervo-ports failed "
                    "(pwrite: No such device): the screens do not show the board; check that the "
                    "board's driver uio_tervo stayed loaded and bound to its device (see "
                    "docs/hardware.md)\n",
                    true},
        // The first failure is named; the read that failed is no FF heard from an empty slot.
        EndLineCase{"EverythingRefused", true, EPERM, EBADF, 0xFF, false, 2,
                    "probe: 2 of 2 accesses to the board's ports through /dev/port failed "
                    "(pwrite: Bad file descriptor" +
                        kFailedTail},
        EndLineCase{"NothingButFFThroughDevPort", true, 0, 0, 0xFF, false, 0, kNoBoard},
        EndLineCase{"NothingButFFThroughIoperm", false, 0, 0, 0xFF, false, 0, kNoBoard},
        EndLineCase{"ABoardAnswers", true, 0, 0, 0x5A, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
