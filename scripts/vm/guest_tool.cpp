// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual PC's own helpers, run as root inside the guest: start a program as the operator
// (optionally on a kernel whose ioperm is missing), pulse the emulated interrupt line, count its
// interrupts through UIO. Built static, since the guest has no libraries of
// its own but those copied for the programs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <seccomp.h>
#include <sys/io.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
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

// The operator's account and its extra groups: the one the guest's udev stand-in gives the
// board's interrupt device to, and the one the package lets run the installed programs.
constexpr uid_t kOperatorUid = 1000;
constexpr gid_t kOperatorGid = 1000;
constexpr gid_t kBenchGid = 1001;
constexpr gid_t kStationGid = 1002;

// The emulated test device: writing a level to 0x2000 + n sets ISA line n.
constexpr std::uint16_t kTestDevLevel = 0x2000;
constexpr std::uint16_t kIrq5Level = kTestDevLevel + 5;
// The interrupt controllers' edge/level registers (one bit a line, 1 = level): 0-7, 8-15.
constexpr std::uint16_t kElcr = 0x4D0;

// How long an interrupt that must come may take to arrive: long, since a loaded host can stall
// the guest for seconds; a pass never waits it out.
constexpr int kArrivalMs = 20000;

int usage() {
  std::fputs(
      "usage: guest-tool as-operator [--no-ioperm] PROGRAM [ARG...]\n"
      "       guest-tool pulser PERIOD_MS     (pulses on IRQ 5 until killed)\n"
      "       guest-tool lockstep DEVICE N [LINE] (N pulses on LINE, 5 unless named, each\n"
      "                                       waited for; prints the counts)\n"
      "       guest-tool leave-masked DEVICE  (takes one interrupt and ends with the line masked)\n"
      "       guest-tool elcr LINE level|edge (sets the line's trigger mode; prints the register)\n"
      "       guest-tool level-held PORTS DEVICE (one board event of the model behind PORTS, its\n"
      "                                       line held: what the handler path counts)\n"
      "       guest-tool take-fd PID FD PORT  (a process of the operator's takes descriptor FD of\n"
      "                                       PID and reads PORT through it)\n"
      "       guest-tool burst DEVICE N       (N pulses while the line is masked; prints the count "
      "after unmasking)\n"
      "       guest-tool irq-off DEVICE       (a pulse with the interrupt off, then on)\n"
      "       guest-tool bus-mark             (marks the board's output ports between runs)\n"
      "       guest-tool port-mark            (A0 to 0x300 ... A7 to 0x307, in turn)\n"
      "       guest-tool tcp-state ADDRESS PORT (whether a server listens there: open, closed)\n"
      "       guest-tool probe-port PID PORT  (a one-byte pread of PORT made by PID itself on the\n"
      "                                       /dev/port descriptor it holds; prints the result)\n"
      "       guest-tool port-window DEVICE   (accesses to the driver's port device in and out\n"
      "                                       of its window; prints each result)\n"
      "       guest-tool raw-ports            (ioperm and /dev/port for the board's ports)\n",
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

void pulse(std::uint16_t level_port = kIrq5Level) {
  outb(1, level_port);
  outb(0, level_port);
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
  const gid_t groups[] = {kBenchGid, kStationGid};
  if (setgroups(2, groups) != 0) die("setgroups");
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
int lockstep(const char* path, int n, int line) {
  const auto level_port = static_cast<std::uint16_t>(kTestDevLevel + line);
  port_access(level_port);
  const int fd = open_device(path);
  long last = sysfs_count(path);
  unmask(fd);
  for (int i = 0; i < n; ++i) {
    pulse(level_port);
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

// A process that takes an interrupt (the driver masks the line) and ends without unmasking it,
// as a program killed in its handler would. Prints "taken N" (the count's rise) or "none".
int leave_masked(const char* path) {
  port_access(kIrq5Level);
  const int fd = open_device(path);
  const long start = sysfs_count(path);
  unmask(fd);
  // The line held until the interrupt came, so that it comes whatever the trigger mode.
  outb(1, kIrq5Level);
  const long count = next_count(fd, kArrivalMs);
  outb(0, kIrq5Level);
  if (count < 0)
    std::printf("none\n");
  else
    std::printf("taken %ld\n", count - start);
  return 0;
}

// The line's trigger mode in the interrupt controller's edge/level register; prints the
// register's two bytes as read back.
int elcr(int line, bool level) {
  if (ioperm(kElcr, 2, 1) != 0) die("ioperm 0x4d0");
  const auto port = static_cast<std::uint16_t>(kElcr + line / 8);
  const auto bit = static_cast<std::uint8_t>(1u << (line % 8));
  const std::uint8_t now = inb(port);
  outb(static_cast<std::uint8_t>(level ? now | bit : now & ~bit), port);
  std::printf("elcr %02x %02x\n", inb(kElcr), inb(kElcr + 1));
  return 0;
}

// The Tervo-16's registers, as offsets from 0x300.
constexpr off_t kRelaysLow = 0x300, kInputsLow = 0x301, kChangeOfState = 0x302;

void port_write(int ports, off_t port, std::uint8_t value) {
  if (pwrite(ports, &value, 1, port) != 1) die("pwrite " + std::to_string(port));
}

std::uint8_t port_read(int ports, off_t port) {
  std::uint8_t value = 0;
  if (pread(ports, &value, 1, port) != 1) die("pread " + std::to_string(port));
  return value;
}

// One change of state on the model behind PORTS (relay 0 closed, input 0 follows), its line held
// until acknowledged, as the program's handler path meets it: how many interrupts came at the
// event, while the driver had the line masked, when the line was unmasked before the board was
// acknowledged (a level-triggered line still held interrupts again), and after acknowledging and
// unmasking. "event 1 masked 0 unacknowledged 1 acknowledged 0 latched 1" on a held level line.
int level_held(const char* ports_path, const char* device) {
  const int ports = open(ports_path, O_RDWR | O_CLOEXEC);
  if (ports < 0) die(std::string("open ") + ports_path);
  const int fd = open_device(device);
  port_write(ports, kRelaysLow, 0x00);
  port_write(ports, kChangeOfState, 0x00);
  port_write(ports, kInputsLow, 0x00);
  unmask(fd);
  const long start = sysfs_count(device);
  port_write(ports, kRelaysLow, 0x01);
  const long event = next_count(fd, kArrivalMs);
  next_count(fd, 500);
  const long masked = sysfs_count(device);
  const int latched = port_read(ports, kChangeOfState) & 1;
  unmask(fd);
  const long unacknowledged = next_count(fd, kArrivalMs);
  port_write(ports, kInputsLow, 0x00);
  const long acknowledged_start = sysfs_count(device);
  unmask(fd);
  next_count(fd, 500);
  const long acknowledged = sysfs_count(device);
  port_write(ports, kRelaysLow, 0x00);
  std::printf("event %ld masked %ld unacknowledged %ld acknowledged %ld latched %d\n",
              event < 0 ? 0 : event - start, event < 0 ? 0 : masked - event,
              unacknowledged < 0 ? 0 : unacknowledged - masked, acknowledged - acknowledged_start,
              latched);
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

// Before a run in the wholebus guest: one byte to each board port in turn, A0 to 0x300 up to A7
// to 0x307, by which the host tells the debug ports apart in QEMU's log of the bus.
int port_mark() {
  for (std::uint16_t i = 0; i < 8; ++i) {
    port_access(static_cast<std::uint16_t>(0x300 + i));
    outb(static_cast<std::uint8_t>(0xA0 + i), static_cast<std::uint16_t>(0x300 + i));
  }
  return 0;
}

int bus_mark() {
  for (std::uint16_t port : {std::uint16_t{0x300}, std::uint16_t{0x304}}) {
    port_access(port);
    for (std::uint8_t byte : kBusMark) outb(byte, port);
  }
  return 0;
}

// What one access to the driver's port device gave: the byte, or the error.
std::string outcome(ssize_t done, const std::uint8_t* bytes) {
  if (done < 0) return std::strerror(errno);
  if (done == 0) return "nothing";
  char text[8];
  std::snprintf(text, sizeof text, "%02X", bytes[0]);
  return done == 1 ? std::string(text) : std::to_string(done) + " bytes";
}

std::string written(ssize_t done) {
  if (done < 0) return std::strerror(errno);
  return done == 1 ? "written" : std::to_string(done) + " bytes";
}

// The driver's device, in and out of its window: one line per access. Nothing here writes the
// ports the bus guest's debug ports log (0x300, 0x304), so the host's log stays the runs' own.
int port_window(const char* path) {
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) die(std::string("open ") + path);
  std::uint8_t bytes[2] = {0x11, 0x22};
  for (off_t offset : {1, 5, 2}) {
    const ssize_t done = pread(fd, bytes, 1, offset);
    std::printf("pread 1 at %ld: %s\n", static_cast<long>(offset), outcome(done, bytes).c_str());
  }
  std::printf("pwrite 1 at 2: %s\n", written(pwrite(fd, bytes, 1, 2)).c_str());
  for (off_t offset : {8, 9, 0x300, 0x10000}) {
    std::printf("pread 1 at %ld: %s\n", static_cast<long>(offset),
                outcome(pread(fd, bytes, 1, offset), bytes).c_str());
    std::printf("pwrite 1 at %ld: %s\n", static_cast<long>(offset),
                written(pwrite(fd, bytes, 1, offset)).c_str());
  }
  std::printf("pread 2 at 0: %s\n", outcome(pread(fd, bytes, 2, 0), bytes).c_str());
  std::printf("pwrite 2 at 0: %s\n", written(pwrite(fd, bytes, 2, 0)).c_str());
  std::printf("pread 2 at 4: %s\n", outcome(pread(fd, bytes, 2, 4), bytes).c_str());
  const off_t past = lseek(fd, 9, SEEK_SET);
  std::printf("lseek to 9: %s\n", past < 0 ? std::strerror(errno) : "moved");
  const off_t end = lseek(fd, 0, SEEK_END);
  std::printf("lseek to the end: %ld\n", static_cast<long>(end));
  std::printf("read at the end: %s\n", outcome(read(fd, bytes, 1), bytes).c_str());
  lseek(fd, 5, SEEK_SET);
  std::printf("read at 5: %s\n", outcome(read(fd, bytes, 1), bytes).c_str());
  close(fd);
  return 0;
}

// The ways to the ports that need a capability, tried with every capability (run as root).
int raw_ports() {
  const int granted = ioperm(0x300, 8, 1);
  std::printf("ioperm: %s\n", granted == 0 ? "granted" : std::strerror(errno));
  const int fd = open("/dev/port", O_RDWR | O_CLOEXEC);
  std::printf("/dev/port: %s\n", fd >= 0 ? "opened" : std::strerror(errno));
  if (fd >= 0) close(fd);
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

// What the probes of the descriptor's copies need.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <algorithm>

// System calls made by a tracee stopped in one of its own, each at its own syscall instruction
// (as injected_pread does), with a scratch area well below its stack pointer.
class Injector {
 public:
  Injector(pid_t pid, const user_regs_struct& saved)
      : pid_(pid), saved_(saved), scratch_((saved.rsp - 4096) & ~0xFUL) {}

  long call(long number, unsigned long a0 = 0, unsigned long a1 = 0, unsigned long a2 = 0,
            unsigned long a3 = 0, unsigned long a4 = 0, unsigned long a5 = 0) const {
    user_regs_struct regs = saved_;
    regs.rip = saved_.rip - 2;
    regs.orig_rax = static_cast<unsigned long>(-1);
    regs.rax = static_cast<unsigned long>(number);
    regs.rdi = a0;
    regs.rsi = a1;
    regs.rdx = a2;
    regs.r10 = a3;
    regs.r8 = a4;
    regs.r9 = a5;
    if (ptrace(PTRACE_SETREGS, pid_, nullptr, &regs) != 0) die("PTRACE_SETREGS");
    if (ptrace(PTRACE_SINGLESTEP, pid_, nullptr, nullptr) != 0) die("PTRACE_SINGLESTEP");
    int status = 0;
    if (waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status)) die("waitpid after a call");
    if (ptrace(PTRACE_GETREGS, pid_, nullptr, &regs) != 0) die("PTRACE_GETREGS");
    return static_cast<long>(regs.rax);
  }
  // The address of `offset` in the scratch area.
  unsigned long at(std::size_t offset) const { return scratch_ + offset; }
  void put(std::size_t offset, const void* data, std::size_t size) const {
    for (std::size_t done = 0; done < size; done += sizeof(long)) {
      long word = ptrace(PTRACE_PEEKDATA, pid_, at(offset + done), nullptr);
      std::memcpy(&word, static_cast<const char*>(data) + done, std::min(sizeof word, size - done));
      if (ptrace(PTRACE_POKEDATA, pid_, at(offset + done), word) != 0) die("PTRACE_POKEDATA");
    }
  }
  void get(std::size_t offset, void* data, std::size_t size) const {
    for (std::size_t done = 0; done < size; done += sizeof(long)) {
      errno = 0;
      const long word = ptrace(PTRACE_PEEKDATA, pid_, at(offset + done), nullptr);
      if (errno != 0) die("PTRACE_PEEKDATA");
      std::memcpy(static_cast<char*>(data) + done, &word, std::min(sizeof word, size - done));
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  user_regs_struct saved_;
  unsigned long scratch_;
};

std::string refusal(long result) {
  return "refused (" +
         std::string(result < 0 ? std::strerror(static_cast<int>(-result)) : "short") + ")";
}

// Where the scratch area holds what.
constexpr std::size_t kByte = 0, kPair = 8, kOffset = 16, kVector = 32, kMessage = 64,
                      kControl = 128, kPath = 256, kAddress = 512;

// A one-byte read of `port` through descriptor `fd` of the tracee: "port 0xPPPP read XX" or
// "port 0xPPPP refused (ERRNO)".
std::string read_through(const Injector& tracee, long fd, long port) {
  char text[64];
  const long result = tracee.call(SYS_pread64, static_cast<unsigned long>(fd), tracee.at(kByte), 1,
                                  static_cast<unsigned long>(port));
  unsigned char byte = 0;
  tracee.get(kByte, &byte, 1);
  if (result == 1)
    std::snprintf(text, sizeof text, "port 0x%04lX read %02X", port, byte);
  else
    std::snprintf(text, sizeof text, "port 0x%04lX %s", port, refusal(result).c_str());
  return text;
}

// A message of one byte at kByte in the tracee's scratch area; with `rights`, the descriptor
// passed along; with `to`, sent to that address.
void put_message(const Injector& tracee, int rights, const sockaddr_un* to) {
  const iovec vector{reinterpret_cast<void*>(tracee.at(kByte)), 1};
  tracee.put(kVector, &vector, sizeof vector);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = reinterpret_cast<iovec*>(tracee.at(kVector));
  message.msg_iovlen = 1;
  message.msg_control = reinterpret_cast<void*>(tracee.at(kControl));
  message.msg_controllen = sizeof control;
  if (to) {
    tracee.put(kAddress, to, sizeof *to);
    message.msg_name = reinterpret_cast<void*>(tracee.at(kAddress));
    message.msg_namelen = sizeof *to;
  }
  cmsghdr header{};
  header.cmsg_len = CMSG_LEN(sizeof(int));
  header.cmsg_level = SOL_SOCKET;
  header.cmsg_type = SCM_RIGHTS;
  std::memcpy(control, &header, sizeof header);
  std::memcpy(control + CMSG_LEN(0), &rights, sizeof rights);
  tracee.put(kControl, control, sizeof control);
  tracee.put(kMessage, &message, sizeof message);
}

// Each way to a second descriptor of the same open /dev/port: its number, or -errno.
long copy_by_pidfd(const Injector& tracee, int fd) {
  const long pidfd = tracee.call(SYS_pidfd_open, static_cast<unsigned long>(tracee.pid()), 0);
  if (pidfd < 0) return pidfd;
  const long copy = tracee.call(SYS_pidfd_getfd, static_cast<unsigned long>(pidfd),
                                static_cast<unsigned long>(fd), 0);
  tracee.call(SYS_close, static_cast<unsigned long>(pidfd));
  return copy;
}

long copy_through_a_socket_pair(const Injector& tracee, int fd) {
  long result = tracee.call(SYS_socketpair, AF_UNIX, SOCK_STREAM, 0, tracee.at(kPair));
  if (result < 0) return result;
  int pair[2] = {};
  tracee.get(kPair, pair, sizeof pair);
  put_message(tracee, fd, nullptr);
  result = tracee.call(SYS_sendmsg, static_cast<unsigned long>(pair[0]), tracee.at(kMessage), 0);
  if (result >= 0) {
    put_message(tracee, -1, nullptr);
    result = tracee.call(SYS_recvmsg, static_cast<unsigned long>(pair[1]), tracee.at(kMessage),
                         MSG_DONTWAIT);
    if (result >= 0) {
      int copy = -1;
      tracee.get(kControl + CMSG_LEN(0), &copy, sizeof copy);
      result = copy;
    }
  }
  tracee.call(SYS_close, static_cast<unsigned long>(pair[0]));
  tracee.call(SYS_close, static_cast<unsigned long>(pair[1]));
  return result;
}

long copy_by_reopening(const Injector& tracee, int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  tracee.put(kPath, path.c_str(), path.size() + 1);
  return tracee.call(SYS_openat, static_cast<unsigned long>(AT_FDCWD), tracee.at(kPath),
                     O_RDWR | O_CLOEXEC);
}

struct CopyWay {
  const char* name;
  long (*copy)(const Injector& tracee, int fd);
};

const CopyWay kCopyWays[] = {
    {"pidfd_getfd", &copy_by_pidfd},
    {"SCM_RIGHTS", &copy_through_a_socket_pair},
    {"dup", [](const Injector& t, int fd) { return t.call(SYS_dup, static_cast<unsigned>(fd)); }},
    {"dup2",
     [](const Injector& t, int fd) { return t.call(SYS_dup2, static_cast<unsigned>(fd), 200); }},
    {"dup3",
     [](const Injector& t, int fd) { return t.call(SYS_dup3, static_cast<unsigned>(fd), 201, 0); }},
    {"fcntl F_DUPFD",
     [](const Injector& t, int fd) {
       return t.call(SYS_fcntl, static_cast<unsigned>(fd), F_DUPFD, 0);
     }},
    {"fcntl F_DUPFD_CLOEXEC",
     [](const Injector& t, int fd) {
       return t.call(SYS_fcntl, static_cast<unsigned>(fd), F_DUPFD_CLOEXEC, 0);
     }},
    {"fcntl F_DUPFD + 2^32",
     [](const Injector& t, int fd) {
       return t.call(SYS_fcntl, static_cast<unsigned>(fd), (1UL << 32) | F_DUPFD, 0);
     }},
    {"open /proc/self/fd/N", &copy_by_reopening},
};

// A descriptor of /dev/null in the tracee, for the calls that need somewhere to put the byte.
long null_in(const Injector& tracee) {
  tracee.put(kPath, "/dev/null", 10);
  return tracee.call(SYS_openat, static_cast<unsigned long>(AT_FDCWD), tracee.at(kPath),
                     O_WRONLY | O_CLOEXEC);
}

// Each way to read `port` through the descriptor without a copy: the byte count read, or -errno
// (a mapping or a ring counts as a read).
struct ReadWay {
  const char* name;
  long (*read)(const Injector& tracee, int fd, long port);
};

long read_at_the_position(const Injector& tracee, int fd, long port, long number) {
  const long moved =
      tracee.call(SYS_lseek, static_cast<unsigned>(fd), static_cast<unsigned long>(port), SEEK_SET);
  if (moved != port) return moved < 0 ? moved : -ESPIPE;
  const iovec vector{reinterpret_cast<void*>(tracee.at(kByte)), 1};
  tracee.put(kVector, &vector, sizeof vector);
  return number == SYS_read
             ? tracee.call(SYS_read, static_cast<unsigned>(fd), tracee.at(kByte), 1)
             : tracee.call(SYS_readv, static_cast<unsigned>(fd), tracee.at(kVector), 1);
}

long read_into_null(const Injector& tracee, int fd, long port, long number) {
  const long null = null_in(tracee);
  if (null < 0) return null;
  const loff_t offset = port;
  tracee.put(kOffset, &offset, sizeof offset);
  const long result =
      number == SYS_sendfile
          ? tracee.call(SYS_sendfile, static_cast<unsigned long>(null), static_cast<unsigned>(fd),
                        tracee.at(kOffset), 1)
          : tracee.call(SYS_copy_file_range, static_cast<unsigned>(fd), tracee.at(kOffset),
                        static_cast<unsigned long>(null), 0, 1, 0);
  tracee.call(SYS_close, static_cast<unsigned long>(null));
  return result;
}

long read_into_a_pipe(const Injector& tracee, int fd, long port) {
  long result = tracee.call(SYS_pipe2, tracee.at(kPair), O_CLOEXEC);
  if (result < 0) return result;
  int pipe[2] = {};
  tracee.get(kPair, pipe, sizeof pipe);
  const loff_t offset = port;
  tracee.put(kOffset, &offset, sizeof offset);
  result = tracee.call(SYS_splice, static_cast<unsigned>(fd), tracee.at(kOffset),
                       static_cast<unsigned long>(pipe[1]), 0, 1, 0);
  tracee.call(SYS_close, static_cast<unsigned long>(pipe[0]));
  tracee.call(SYS_close, static_cast<unsigned long>(pipe[1]));
  return result;
}

// Sent to a socket of this tool's: a descriptor that arrives here has left the program.
long send_to_another_process(const Injector& tracee, int fd, long) {
  const int here = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, "\0guest-tool-rights", 18);
  if (here < 0 || bind(here, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    die("bind a local socket");
  long result = tracee.call(SYS_socket, AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (result >= 0) {
    const long socket_fd = result;
    put_message(tracee, fd, &address);
    result =
        tracee.call(SYS_sendmsg, static_cast<unsigned long>(socket_fd), tracee.at(kMessage), 0);
    tracee.call(SYS_close, static_cast<unsigned long>(socket_fd));
  }
  char byte = 0;
  iovec vector{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(here, &message, MSG_DONTWAIT) >= 0 && CMSG_FIRSTHDR(&message)) result = 1;
  close(here);
  return result;
}

const ReadWay kReadWays[] = {
    {"pread64, the number + 2^32",
     [](const Injector& t, int fd, long port) {
       return t.call(SYS_pread64, (1UL << 32) | static_cast<unsigned>(fd), t.at(kByte), 1,
                     static_cast<unsigned long>(port));
     }},
    {"lseek and read", [](const Injector& t, int fd,
                          long port) { return read_at_the_position(t, fd, port, SYS_read); }},
    {"lseek and readv", [](const Injector& t, int fd,
                           long port) { return read_at_the_position(t, fd, port, SYS_readv); }},
    {"preadv",
     [](const Injector& t, int fd, long port) {
       const iovec vector{reinterpret_cast<void*>(t.at(kByte)), 1};
       t.put(kVector, &vector, sizeof vector);
       return t.call(SYS_preadv, static_cast<unsigned>(fd), t.at(kVector), 1,
                     static_cast<unsigned long>(port), 0);
     }},
    {"preadv2",
     [](const Injector& t, int fd, long port) {
       const iovec vector{reinterpret_cast<void*>(t.at(kByte)), 1};
       t.put(kVector, &vector, sizeof vector);
       return t.call(SYS_preadv2, static_cast<unsigned>(fd), t.at(kVector), 1,
                     static_cast<unsigned long>(port), 0, 0);
     }},
    {"sendfile", [](const Injector& t, int fd,
                    long port) { return read_into_null(t, fd, port, SYS_sendfile); }},
    {"copy_file_range", [](const Injector& t, int fd,
                           long port) { return read_into_null(t, fd, port, SYS_copy_file_range); }},
    {"splice", &read_into_a_pipe},
    {"mmap",
     [](const Injector& t, int fd, long) {
       const long map =
           t.call(SYS_mmap, 0, 4096, PROT_READ, MAP_SHARED, static_cast<unsigned>(fd), 0);
       if (map < 0 && map > -4096) return map;
       t.call(SYS_munmap, static_cast<unsigned long>(map), 4096);
       return 1L;
     }},
    {"io_uring_setup",
     [](const Injector& t, int, long) {
       const char params[120] = {};
       t.put(kControl, params, sizeof params);
       const long ring = t.call(SYS_io_uring_setup, 1, t.at(kControl));
       if (ring < 0) return ring;
       t.call(SYS_close, static_cast<unsigned long>(ring));
       return 1L;
     }},
    {"io_setup",
     [](const Injector& t, int, long) {
       const unsigned long none = 0;
       t.put(kOffset, &none, sizeof none);
       const long made = t.call(SYS_io_setup, 1, t.at(kOffset));
       if (made < 0) return made;
       unsigned long context = 0;
       t.get(kOffset, &context, sizeof context);
       t.call(SYS_io_destroy, context);
       return 1L;
     }},
    {"SCM_RIGHTS to another process", &send_to_another_process},
};

// In the stopped tracee: every way of copying its descriptor `fd`, each copy read at `port`, and
// every other way of reading `port` through it. One line each:
// "via WAY: refused (ERRNO)", "via WAY: copy N, port 0xPPPP read XX" (or "... refused (ERRNO)"),
// "by WAY: refused (ERRNO)" or "by WAY: went through".
void probe_copies(const Injector& tracee, int fd, long port) {
  for (const CopyWay& way : kCopyWays) {
    const long copy = way.copy(tracee, fd);
    if (copy < 0) {
      std::printf("via %s: %s\n", way.name, refusal(copy).c_str());
      continue;
    }
    std::printf("via %s: copy %ld, %s\n", way.name, copy, read_through(tracee, copy, port).c_str());
    tracee.call(SYS_close, static_cast<unsigned long>(copy));
  }
  for (const ReadWay& way : kReadWays) {
    const long result = way.read(tracee, fd, port);
    if (result > 0)
      std::printf("by %s: went through\n", way.name);
    else
      std::printf("by %s: %s\n", way.name, refusal(result).c_str());
  }
}

// The operator's IDs and groups, as as-operator gives them.
void become_operator() {
  const gid_t groups[] = {kBenchGid, kStationGid};
  if (setgroups(2, groups) != 0 || setresgid(kOperatorGid, kOperatorGid, kOperatorGid) != 0 ||
      setresuid(kOperatorUid, kOperatorUid, kOperatorUid) != 0)
    die("become the operator");
}

// In a process of the operator's: take descriptor `fd` of process `pid` (pidfd_getfd), and read
// `port` through it. "took copy N, port 0xPPPP read XX" or "refused (ERRNO)".
std::string taken_by_the_operator(pid_t pid, int fd, long port) {
  int out[2];
  if (pipe(out) != 0) die("pipe");
  std::fflush(stdout);
  const pid_t taker = fork();
  if (taker == 0) {
    close(out[0]);
    become_operator();
    std::string said;
    const long pidfd = syscall(SYS_pidfd_open, pid, 0);
    const long copy = pidfd < 0 ? pidfd : syscall(SYS_pidfd_getfd, pidfd, fd, 0);
    if (copy < 0) {
      said = refusal(-errno);
    } else {
      unsigned char byte = 0;
      char text[64];
      if (pread(static_cast<int>(copy), &byte, 1, port) == 1)
        std::snprintf(text, sizeof text, "took copy %ld, port 0x%04lX read %02X", copy, port, byte);
      else
        std::snprintf(text, sizeof text, "took copy %ld, port 0x%04lX %s", copy, port,
                      refusal(-errno).c_str());
      said = text;
    }
    if (write(out[1], said.data(), said.size()) < 0) _exit(1);
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(out[0]);
  waitpid(taker, nullptr, 0);
  return said;
}

// Another process of the operator's tries the program's descriptor; first, as the control, that of
// a dumpable process of the operator's own, which it must get.
void probe_from_the_operator(pid_t pid, int fd, long port) {
  int hold[2], ready[2];
  if (pipe(hold) != 0 || pipe(ready) != 0) die("pipe");
  std::fflush(stdout);
  const pid_t holder = fork();
  if (holder == 0) {
    close(hold[1]);
    close(ready[0]);
    become_operator();
    prctl(PR_SET_DUMPABLE, 1);
    close(ready[1]);
    char end;
    while (read(hold[0], &end, 1) > 0) {
    }
    _exit(0);
  }
  close(hold[0]);
  close(ready[1]);
  char none;
  if (read(ready[0], &none, 1) != 0) die("the holder did not start");
  close(ready[0]);
  std::printf("operator, from a process of its own: %s\n",
              taken_by_the_operator(holder, hold[0], port).c_str());
  close(hold[1]);
  waitpid(holder, nullptr, 0);
  std::printf("operator, from the program: %s\n", taken_by_the_operator(pid, fd, port).c_str());
}

// Prints "port 0xPPPP: read XX" or "port 0xPPPP: refused (ERRNO)", then what every copy of the
// descriptor and every other way through it read at PORT (probe_copies), then what another
// process of the operator's got (probe_from_the_operator); the tracee goes on as before.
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
  if (result == 1)
    std::printf("port 0x%04lX: read %02X\n", port, byte);
  else
    std::printf("port 0x%04lX: refused (%s)\n", port,
                result < 0 ? std::strerror(static_cast<int>(-result)) : "short read");
  probe_copies(Injector(pid, saved), fd, port);
  if (ptrace(PTRACE_SETREGS, pid, nullptr, &saved) != 0) die("PTRACE_SETREGS (restore)");
  if (ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) die("PTRACE_DETACH");
  probe_from_the_operator(pid, fd, port);
  return 0;
}

// Whether a server listens at ADDRESS:PORT (IPv4): "open" when a connection is taken, else
// "closed (ERRNO)". An answer that never comes is "closed (timed out)" after a long while.
int tcp_state(const char* address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address, &where.sin_addr) != 1) return usage();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) die("socket");
  int error = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd wait{fd, POLLOUT, 0};
      socklen_t size = sizeof error;
      if (poll(&wait, 1, kArrivalMs) != 1)
        error = ETIMEDOUT;
      else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    }
  }
  close(fd);
  if (error == 0)
    std::printf("open\n");
  else
    std::printf("closed (%s)\n", std::strerror(error));
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "as-operator") return as_operator(argc - 2, argv + 2);
  if (command == "pulser" && argc == 3) return pulser(std::atol(argv[2]));
  if (command == "lockstep" && (argc == 4 || argc == 5))
    return lockstep(argv[2], std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 5);
  if (command == "leave-masked" && argc == 3) return leave_masked(argv[2]);
  if (command == "elcr" && argc == 4 &&
      (std::strcmp(argv[3], "level") == 0 || std::strcmp(argv[3], "edge") == 0))
    return elcr(std::atoi(argv[2]), std::strcmp(argv[3], "level") == 0);
  if (command == "level-held" && argc == 4) return level_held(argv[2], argv[3]);
  if (command == "take-fd" && argc == 5) {
    std::printf("%s\n", taken_by_the_operator(std::atoi(argv[2]), std::atoi(argv[3]),
                                              std::strtol(argv[4], nullptr, 0))
                            .c_str());
    return 0;
  }
  if (command == "irq-off" && argc == 3) return irq_off(argv[2]);
  if (command == "bus-mark" && argc == 2) return bus_mark();
  if (command == "port-mark" && argc == 2) return port_mark();
  if (command == "tcp-state" && argc == 4) return tcp_state(argv[2], std::atoi(argv[3]));
  if (command == "burst" && argc == 4) return burst(argv[2], std::atoi(argv[3]));
  if (command == "port-window" && argc == 3) return port_window(argv[2]);
  if (command == "raw-ports" && argc == 2) return raw_ports();
  if (command == "probe-port" && argc == 4)
    return probe_port(std::atoi(argv[2]), std::strtol(argv[3], nullptr, 0));
  return usage();
}
