// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/port_descriptor_filter.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace station::hardware {
namespace {

// What a refused call gets: the run goes on and says what failed (a port access counts as failed,
// a file cannot be written), where a kill would leave the terminal raw and on the other screen.
const std::uint32_t kRefuse = SCMP_ACT_ERRNO(EPERM);

// A call the run makes once the ports are open and the privileges gone, and which of its
// arguments are descriptors.
struct AllowedCall {
  int syscall;
  std::initializer_list<unsigned> descriptor_arguments;
};

// Everything the program does from the drop to its exit: reading the bench file, writing the
// trace, report and waveform (to a file beside, renamed into place), the terminal, the UIO
// device, the delays and key waits, its own signals, the operator's name (nscd or a directory
// service over a local socket, plain sends only), and the C and C++ libraries under it. Nothing
// that copies a descriptor (dup, F_DUPFD, pidfd_getfd, sendmsg/recvmsg with SCM_RIGHTS), reads
// through one without a position (sendfile, splice, preadv, io_uring, io_submit), makes a process
// or program, or reaches another process.
const AllowedCall kAllowed[] = {
    // The board's ports, and any other file.
    {SCMP_SYS(pread64), {0}},
    {SCMP_SYS(pwrite64), {0}},
    {SCMP_SYS(read), {0}},
    {SCMP_SYS(write), {0}},
    {SCMP_SYS(readv), {0}},
    {SCMP_SYS(writev), {0}},
    {SCMP_SYS(lseek), {0}},
    {SCMP_SYS(close), {0}},
    {SCMP_SYS(ioctl), {0}},
    {SCMP_SYS(fcntl), {0}},  // and only the commands below
    {SCMP_SYS(fstat), {0}},
    {SCMP_SYS(newfstatat), {0}},
    {SCMP_SYS(statx), {0}},
    {SCMP_SYS(fstatfs), {0}},
    {SCMP_SYS(openat), {0}},
    {SCMP_SYS(access), {}},
    {SCMP_SYS(faccessat), {0}},
    {SCMP_SYS(faccessat2), {0}},
    {SCMP_SYS(readlink), {}},
    {SCMP_SYS(readlinkat), {0}},
    {SCMP_SYS(getdents64), {0}},
    {SCMP_SYS(getcwd), {}},
    {SCMP_SYS(ftruncate), {0}},
    {SCMP_SYS(fsync), {0}},
    {SCMP_SYS(fdatasync), {0}},
    {SCMP_SYS(flock), {0}},
    {SCMP_SYS(fchmod), {0}},
    {SCMP_SYS(rename), {}},
    {SCMP_SYS(renameat), {0, 2}},
    {SCMP_SYS(renameat2), {0, 2}},
    {SCMP_SYS(unlink), {}},
    {SCMP_SYS(unlinkat), {0}},
    // Memory.
    {SCMP_SYS(brk), {}},
    {SCMP_SYS(mmap), {4}},
    {SCMP_SYS(munmap), {}},
    {SCMP_SYS(mremap), {}},
    {SCMP_SYS(mprotect), {}},
    {SCMP_SYS(madvise), {}},
    // Waiting and time (the clock calls where the kernel's clock has no fast path).
    {SCMP_SYS(poll), {}},
    {SCMP_SYS(ppoll), {}},
    {SCMP_SYS(select), {}},
    {SCMP_SYS(pselect6), {}},
    {SCMP_SYS(clock_gettime), {}},
    {SCMP_SYS(clock_getres), {}},
    {SCMP_SYS(gettimeofday), {}},
    {SCMP_SYS(time), {}},
    {SCMP_SYS(nanosleep), {}},
    {SCMP_SYS(clock_nanosleep), {}},
    {SCMP_SYS(futex), {}},
    {SCMP_SYS(sched_yield), {}},
    {SCMP_SYS(getrandom), {}},
    {SCMP_SYS(prctl), {}},  // the timer slack of the waits on the wall clock only, below
    // Signals: the exit signals, Ctrl-Z, a window resized, a call restarted after a stop.
    {SCMP_SYS(rt_sigaction), {}},
    {SCMP_SYS(rt_sigprocmask), {}},
    {SCMP_SYS(rt_sigreturn), {}},
    {SCMP_SYS(sigaltstack), {}},
    {SCMP_SYS(restart_syscall), {}},
    {SCMP_SYS(kill), {}},
    {SCMP_SYS(tgkill), {}},
    {SCMP_SYS(getpid), {}},
    // The results writer, the run's one child, reaped at the run's end.
    {SCMP_SYS(wait4), {}},
    {SCMP_SYS(gettid), {}},
    // Who and where the run is.
    {SCMP_SYS(getuid), {}},
    {SCMP_SYS(geteuid), {}},
    {SCMP_SYS(getgid), {}},
    {SCMP_SYS(getegid), {}},
    {SCMP_SYS(getresuid), {}},
    {SCMP_SYS(getresgid), {}},
    {SCMP_SYS(uname), {}},
    {SCMP_SYS(socket), {}},  // a local socket only, below
    {SCMP_SYS(connect), {0}},
    {SCMP_SYS(sendto), {0}},
    {SCMP_SYS(recvfrom), {0}},
    {SCMP_SYS(exit), {}},
    {SCMP_SYS(exit_group), {}},
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime tells whether memory is readable by writing it into a pipe.
    {SCMP_SYS(pipe2), {}},
    {SCMP_SYS(pipe), {}},
#endif
};

// fcntl's commands that neither copy the descriptor nor hand it on.
constexpr int kFcntlCommands[] = {F_GETFD, F_SETFD,  F_GETFL,     F_SETFL,     F_GETLK,
                                  F_SETLK, F_SETLKW, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW};

class Filter {
 public:
  // The 32-bit and x32 entries to the kernel are refused as a whole.
  explicit Filter(std::uint32_t otherwise) : context_(seccomp_init(otherwise)) {
    if (context_) attribute(SCMP_FLTATR_ACT_BADARCH, kRefuse);
  }
  ~Filter() {
    if (context_) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool made() const { return context_ != nullptr; }

  // The first error is kept; later rules are not added.
  void rule(std::uint32_t action, int syscall, std::initializer_list<scmp_arg_cmp> conditions) {
    // A call this architecture does not have needs no rule.
    if (error_ == 0 && syscall >= 0)
      error_ = seccomp_rule_add_array(context_, action, syscall,
                                      static_cast<unsigned>(conditions.size()), conditions.begin());
  }
  void attribute(scmp_filter_attr which, std::uint32_t value) {
    if (error_ == 0) error_ = seccomp_attr_set(context_, which, value);
  }
  void first(int syscall) {
    if (error_ == 0) error_ = seccomp_syscall_priority(context_, syscall, 255);
  }
  // Loaded for every thread; empty, or the error.
  int load() {
    attribute(SCMP_FLTATR_CTL_TSYNC, 1);
    attribute(SCMP_FLTATR_CTL_OPTIMIZE, 2);
    if (error_ == 0) error_ = seccomp_load(context_);
    return error_;
  }

 private:
  scmp_filter_ctx context_;
  int error_ = 0;
};

scmp_arg_cmp argument_is(unsigned index, scmp_compare op, scmp_datum_t value) {
  return scmp_arg_cmp{index, op, value, 0};
}

// The kernel reads a descriptor argument as 32 bits: N with anything in the upper half is N.
scmp_arg_cmp descriptor_is(unsigned index, int fd) {
  return scmp_arg_cmp{index, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, static_cast<scmp_datum_t>(fd)};
}

// The allowed calls, and only those; a seccomp rule compares each argument once, so what they may
// do with the descriptor is a second filter.
int load_allowed_calls() {
  Filter filter(kRefuse);
  if (!filter.made()) return -ENOMEM;
  for (const AllowedCall& call : kAllowed) {
    if (call.syscall == SCMP_SYS(fcntl) || call.syscall == SCMP_SYS(socket) ||
        call.syscall == SCMP_SYS(prctl))
      continue;
    filter.rule(SCMP_ACT_ALLOW, call.syscall, {});
  }
  for (int command : kFcntlCommands)
    filter.rule(SCMP_ACT_ALLOW, SCMP_SYS(fcntl),
                {argument_is(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(command))});
  filter.rule(SCMP_ACT_ALLOW, SCMP_SYS(socket), {argument_is(0, SCMP_CMP_EQ, AF_UNIX)});
  // Not PR_SET_DUMPABLE, which would undo what keeps other processes out.
  filter.rule(SCMP_ACT_ALLOW, SCMP_SYS(prctl), {argument_is(0, SCMP_CMP_EQ, PR_SET_TIMERSLACK)});
  // Each board access passes both filters; its calls are looked at first.
  filter.first(SCMP_SYS(pread64));
  filter.first(SCMP_SYS(pwrite64));
  return filter.load();
}

// The descriptor in every allowed call that takes one: a one-byte pread or pwrite at a board port,
// nothing else.
int load_descriptor_limits(int fd, std::uint16_t first_port, std::uint16_t last_port) {
  Filter filter(SCMP_ACT_ALLOW);
  if (!filter.made()) return -ENOMEM;
  for (int syscall : {SCMP_SYS(pread64), SCMP_SYS(pwrite64)}) {
    const scmp_arg_cmp on_fd = descriptor_is(0, fd);
    filter.rule(kRefuse, syscall, {on_fd, argument_is(2, SCMP_CMP_NE, 1)});
    filter.rule(kRefuse, syscall, {on_fd, argument_is(3, SCMP_CMP_LT, first_port)});
    filter.rule(kRefuse, syscall, {on_fd, argument_is(3, SCMP_CMP_GT, last_port)});
    filter.first(syscall);
  }
  for (const AllowedCall& call : kAllowed) {
    if (call.syscall == SCMP_SYS(pread64) || call.syscall == SCMP_SYS(pwrite64)) continue;
    for (unsigned index : call.descriptor_arguments)
      filter.rule(kRefuse, call.syscall, {descriptor_is(index, fd)});
  }
  return filter.load();
}

}  // namespace

Result<Done> confine_without_ports() {
#ifdef __SANITIZE_ADDRESS__
  // The leak checker stops the process with ptrace, which the filter refuses: in the sanitizer
  // build it looks for leaks here, once, and not at the exit.
  __lsan_do_leak_check();
#endif
  // No descriptor to keep from other processes: it stays dumpable, so a debugger can attach.
  const int error = load_allowed_calls();
  if (error == -ENOMEM) return Failure{"cannot confine the run: seccomp is not available"};
  if (error != 0) return Failure{std::string("cannot confine the run: ") + std::strerror(-error)};
  return Done{};
}

Result<Done> confine_port_descriptor(int fd, std::uint16_t first_port, std::uint16_t last_port) {
  // No other process of the operator may take the descriptor (pidfd_getfd, ptrace, /proc/PID/fd);
  // the filter keeps this process from undoing it.
  if (prctl(PR_SET_DUMPABLE, 0) != 0)
    return Failure{std::string("cannot keep other processes from the board's port device: ") +
                   std::strerror(errno)};
  // The limits first: the allowed calls refuse the seccomp call that would load them.
  int error = load_descriptor_limits(fd, first_port, last_port);
  if (error == 0) error = load_allowed_calls();
  if (error == -ENOMEM)
    return Failure{"cannot confine the board's port device: seccomp is not available"};
  if (error != 0)
    return Failure{std::string("cannot confine the board's port device to the board's ports: ") +
                   std::strerror(-error)};
  return Done{};
}

}  // namespace station::hardware
