// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual PC's own helpers, run as root inside the guest: start a program as the operator
// (optionally on a kernel whose ioperm is missing), pulse the emulated interrupt line, count its
// interrupts through UIO. Built static, since the guest has no libraries of
// its own but those copied for the programs.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/io.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The operator's account and its one extra group, which the guest's udev stand-in gives the
// board's interrupt device to.
constexpr uid_t kOperatorUid = 1000;
constexpr gid_t kOperatorGid = 1000;
constexpr gid_t kBenchGid = 1001;

// The emulated test device: writing a level to 0x2000 + n sets ISA line n.
constexpr std::uint16_t kIrq5Level = 0x2005;

// How long an interrupt that must come may take to arrive: long, since a loaded host can stall
// the guest for seconds; a pass never waits it out.
constexpr int kArrivalMs = 20000;

int usage() {
  std::fputs(
      "usage: guest-tool as-operator [--no-ioperm] PROGRAM [ARG...]\n"
      "       guest-tool pulser PERIOD_MS     (pulses on IRQ 5 until killed)\n"
      "       guest-tool lockstep DEVICE N    (N pulses, each waited for; prints the counts)\n"
      "       guest-tool burst DEVICE N       (N pulses while the line is masked; prints the count "
      "after unmasking)\n"
      "       guest-tool irq-off DEVICE       (a pulse with the interrupt off, then on)\n"
      "       guest-tool bus-mark             (marks the board's output ports between runs)\n"
      "       guest-tool probe-port PID PORT  (a one-byte pread of PORT made by PID itself on the\n"
      "                                       /dev/port descriptor it holds; prints the result)\n",
      stderr);
  return 64;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "guest-tool: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void port_access(std::uint16_t port) {
  if (ioperm(port, 1, 1) != 0) die("ioperm " + std::to_string(port));
}

void pulse() {
  outb(1, kIrq5Level);
  outb(0, kIrq5Level);
}

void sleep_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// A kernel without the I/O permission bitmap, as far as the program can tell: ioperm and iopl
// answer ENOSYS. The filter is installed as root without no_new_privs, so the program's file
// capabilities still take effect at exec; it stays on the operator's every descendant.
void remove_ioperm() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (!filter) die("seccomp_init");
  if (seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) != 0 ||
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(ioperm), 0) != 0 ||
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(iopl), 0) != 0 ||
      seccomp_load(filter) != 0) {
    die("seccomp filter");
  }
  seccomp_release(filter);
}

int as_operator(int argc, char** argv) {
  int first = 0;
  bool no_ioperm = false;
  if (first < argc && std::strcmp(argv[first], "--no-ioperm") == 0) {
    no_ioperm = true;
    ++first;
  }
  if (first >= argc) return usage();
  if (no_ioperm) remove_ioperm();
  const gid_t groups[] = {kBenchGid};
  if (setgroups(1, groups) != 0) die("setgroups");
  if (setresgid(kOperatorGid, kOperatorGid, kOperatorGid) != 0) die("setresgid");
  if (setresuid(kOperatorUid, kOperatorUid, kOperatorUid) != 0) die("setresuid");
  setenv("HOME", "/home/operator", 1);
  setenv("USER", "operator", 1);
  setenv("LOGNAME", "operator", 1);
  if (chdir("/home/operator") != 0) die("chdir /home/operator");
  execvp(argv[first], argv + first);
  die(std::string("exec ") + argv[first]);
}

// Waits up to `ms` for the device's next count; -1 when none came.
long next_count(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, ms);
  if (ready < 0) die("poll");
  if (ready == 0) return -1;
  std::uint32_t count = 0;
  if (read(fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) die("read");
  return count;
}

void unmask(int fd) {
  const std::int32_t on = 1;
  if (write(fd, &on, sizeof on) != static_cast<ssize_t>(sizeof on)) die("unmask");
}

int open_device(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) die(std::string("open ") + path);
  return fd;
}

// The driver's count so far, as sysfs gives it without waiting for the next one.
long sysfs_count(const char* device) {
  const std::string name = std::strrchr(device, '/') ? std::strrchr(device, '/') + 1 : device;
  std::FILE* file = std::fopen(("/sys/class/uio/" + name + "/event").c_str(), "r");
  if (!file) die("open the event count of " + name);
  long count = -1;
  if (std::fscanf(file, "%ld", &count) != 1) die("read the event count of " + name);
  std::fclose(file);
  return count;
}

// Each pulse is waited for before the next, so each must count exactly once. Prints the count's
// rise after every pulse (0 for a pulse that never arrived) on one line, and a last -1 if a
// count came without a pulse.
int lockstep(const char* path, int n) {
  port_access(kIrq5Level);
  const int fd = open_device(path);
  long last = sysfs_count(path);
  unmask(fd);
  for (int i = 0; i < n; ++i) {
    pulse();
    const long count = next_count(fd, kArrivalMs);
    std::printf("%ld ", count < 0 ? 0 : count - last);
    if (count >= 0) {
      last = count;
      unmask(fd);
    }
  }
  if (next_count(fd, 300) >= 0) std::printf("-1");
  std::printf("\n");
  return 0;
}

// One pulse is taken (the driver masks the line), then `n` more arrive while it is masked. An
// edge-triggered line keeps one of them, which comes in once the line is unmasked. Prints how
// many came while masked, and after unmasking.
int burst(const char* path, int n) {
  port_access(kIrq5Level);
  const int fd = open_device(path);
  unmask(fd);
  pulse();
  long first = next_count(fd, kArrivalMs);
  if (first < 0) {
    std::printf("no interrupt\n");
    return 0;
  }
  for (int i = 0; i < n; ++i) pulse();
  const long masked = next_count(fd, 300);
  unmask(fd);
  long after = first;
  // The held pulse must come; then nothing more may.
  for (long count = next_count(fd, kArrivalMs); count >= 0; count = next_count(fd, 500)) {
    after = count;
    unmask(fd);
  }
  std::printf("masked %ld after %ld\n", masked < 0 ? 0 : masked - first, after - first);
  return 0;
}

int pulser(long period_ms) {
  port_access(kIrq5Level);
  for (;;) {
    pulse();
    sleep_ms(period_ms);
  }
}

// Interrupt control through the device: with the line off (0 written) a pulse is not counted;
// once it is on again (1) the pulse held meanwhile arrives, once. Prints "off N on M": the counts
// that came while off and after turning it on.
int irq_off(const char* path) {
  port_access(kIrq5Level);
  const int fd = open_device(path);
  unmask(fd);
  const std::int32_t off = 0;
  if (write(fd, &off, sizeof off) != static_cast<ssize_t>(sizeof off)) die("write 0");
  const long start = sysfs_count(path);
  pulse();
  next_count(fd, 500);
  const long counted_off = sysfs_count(path) - start;
  unmask(fd);
  long on = 0;
  long count = next_count(fd, kArrivalMs);
  if (count >= 0) {
    on = count - start;
    unmask(fd);
    while ((count = next_count(fd, 300)) >= 0) {
      on = count - start;
      unmask(fd);
    }
  }
  std::printf("off %ld on %ld\n", counted_off, on);
  return 0;
}

// Bytes no loopback writes, put on the board's output ports between two runs so that the host
// can tell the runs apart in what the bus carried.
constexpr std::uint8_t kBusMark[] = {'B', 'U', 'S', 'M', 'A', 'R', 'K'};

int bus_mark() {
  for (std::uint16_t port : {std::uint16_t{0x300}, std::uint16_t{0x304}}) {
    port_access(port);
    for (std::uint8_t byte : kBusMark) outb(byte, port);
  }
  return 0;
}

}  // namespace

// The descriptor of /dev/port that `pid` holds, or -1.
int kept_port_descriptor(pid_t pid) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(entry.path(), error) == "/dev/port")
      return std::atoi(entry.path().filename().c_str());
  }
  return -1;
}

// Makes the stopped tracee run one pread64(fd, scratch, 1, port) at its own syscall instruction
// (the one it is blocked in) and returns the kernel's answer; the tracee's seccomp filter applies
// as to any call of its own. `byte` gets what was read.
long injected_pread(pid_t pid, const user_regs_struct& saved, int fd, long port, int& byte) {
  user_regs_struct regs = saved;
  const unsigned long scratch = (saved.rsp - 1024) & ~0xFUL;  // well below the red zone
  regs.rip = saved.rip - 2;
  regs.orig_rax = static_cast<unsigned long>(-1);  // no restart of the interrupted call here
  regs.rax = SYS_pread64;
  regs.rdi = static_cast<unsigned long>(fd);
  regs.rsi = scratch;
  regs.rdx = 1;
  regs.r10 = static_cast<unsigned long>(port);
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) die("PTRACE_SETREGS");
  if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) die("PTRACE_SINGLESTEP");
  int status = 0;
  if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) die("waitpid after the call");
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) die("PTRACE_GETREGS");
  errno = 0;
  const long word = ptrace(PTRACE_PEEKDATA, pid, scratch, nullptr);
  byte = errno == 0 ? static_cast<int>(word & 0xFF) : -1;
  return static_cast<long>(regs.rax);
}

// Prints "port 0xPPPP: read XX" or "port 0xPPPP: refused (ERRNO)"; the tracee goes on as before.
int probe_port(pid_t pid, long port) {
  const int fd = kept_port_descriptor(pid);
  if (fd < 0) {
    std::printf("no /dev/port descriptor in process %d\n", pid);
    return 1;
  }
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) die("PTRACE_SEIZE");
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) die("PTRACE_INTERRUPT");
  int status = 0;
  if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) die("waitpid");
  user_regs_struct saved{};
  if (ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0) die("PTRACE_GETREGS");
  errno = 0;
  const long code = ptrace(PTRACE_PEEKTEXT, pid, saved.rip - 2, nullptr);
  if (errno != 0 || (code & 0xFFFF) != 0x050F) {  // 0F 05: syscall
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    std::printf("process %d is not blocked in a system call\n", pid);
    return 1;
  }
  int byte = -1;
  const long result = injected_pread(pid, saved, fd, port, byte);
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &saved) != 0) die("PTRACE_SETREGS (restore)");
  if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) die("PTRACE_DETACH");
  if (result == 1)
    std::printf("port 0x%04lX: read %02X\n", port, byte);
  else
    std::printf("port 0x%04lX: refused (%s)\n", port,
                result < 0 ? std::strerror(static_cast<int>(-result)) : "short read");
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "as-operator") return as_operator(argc - 2, argv + 2);
  if (command == "pulser" && argc == 3) return pulser(std::atol(argv[2]));
  if (command == "lockstep" && argc == 4) return lockstep(argv[2], std::atoi(argv[3]));
  if (command == "irq-off" && argc == 3) return irq_off(argv[2]);
  if (command == "bus-mark" && argc == 2) return bus_mark();
  if (command == "burst" && argc == 4) return burst(argv[2], std::atoi(argv[3]));
  if (command == "probe-port" && argc == 4)
    return probe_port(std::atoi(argv[2]), std::strtol(argv[3], nullptr, 0));
  return usage();
}
