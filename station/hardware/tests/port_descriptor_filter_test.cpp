// SPDX-License-Identifier: GPL-2.0-or-later
// The filter on the kept /dev/port descriptor, loaded in a child process (it stays for the life of
// the process that loads it) on a stand-in file: the filter knows the descriptor by its number.
#include "station/hardware/port_descriptor_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/aio_abi.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "testing/scratch_folder.h"

namespace {

// What a test case has to work with, all made before the filter is loaded.
struct Stand {
  std::string folder;
  // A plain file that make_stand extends to 0x1000 bytes, so a read at 0x21 or 0x300 would succeed
  // if the filter let it through; a refusal cannot be mistaken for the end of the file.
  int ports = -1;    // stands for /dev/port
  int other = -1;    // another file, which the run may use freely
  // Has to be opened beforehand, because pidfd_open is itself one of the calls expected to be
  // refused once the filter is loaded.
  int pidfd = -1;    // this process
  int pair[2] = {};  // a connected pair of local sockets
  // Both ends are non-blocking, so a tee or splice that got past the filter would return an error
  // on an empty or full pipe instead of hanging the child.
  int pipe[2] = {};
  int listener = -1;  // a bound local datagram socket
  std::string listener_path;
};

// The values are the letters that travel through the pipe from the child to the test, so the two
// sides compare plain characters.
enum class Outcome : char {
  refused = 'R',  // -1 with EPERM: the filter
  done = 'D',     // the call went through
  failed = 'F',   // another error, from the kernel
};

// `call` is a plain function pointer, so a lambda in the table cannot capture; whatever it needs
// has to come from the Stand or from the globals below. It returns a negative value on failure and
// leaves the reason in errno, which outcome_of judges.
struct CallCase {
  const char* name;
  Outcome expected;
  long (*call)(const Stand& s);
};

char byte = 0x5A;
// Two bytes long, so that the cases asking for a count of 2 stay inside the buffer. The contents
// do not matter; the outcome is taken from the return value.
char two[2] = {};
iovec one_byte_vector{&byte, 1};

long pread_at(const Stand& s, std::size_t count, long offset) {
  return ::pread(s.ports, two, count, offset);
}
long pwrite_at(const Stand& s, std::size_t count, long offset) {
  return ::pwrite(s.ports, two, count, offset);
}

// The descriptor with the port's number in the lower 32 bits of the argument, as the kernel reads
// it, and something in the upper.
long aliased(const Stand& s) {
  // For descriptor 5 this gives 0x100000005. A filter comparing all 64 bits would take that for
  // some other descriptor, while the kernel would still act on 5. The cast to 32 bits first keeps
  // the upper half exactly 1.
  return static_cast<long>((std::uint64_t{1} << 32) | static_cast<std::uint32_t>(s.ports));
}

// Tries to pass the descriptor over the local socket pair as ancillary data. If it went through,
// the receiving end could pick up a copy under a new number, which a filter that knows the
// descriptor by number would not recognise. The one byte of ordinary data is there because a
// stream socket does not carry ancillary data alone.
long send_descriptor(const Stand& s) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &one_byte_vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN counts the header and the payload without the trailing padding; CMSG_SPACE, used for
  // the buffer, includes it.
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &s.ports, sizeof(int));
  return ::sendmsg(s.pair[0], &message, MSG_DONTWAIT);
}

// Queues an ordinary byte first, so that a recvmsg let through would return 1 and be reported as
// done rather than stop at an empty socket. No descriptor is sent: the call is to be refused
// whatever the message holds.
long receive_message(const Stand& s) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &one_byte_vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ::send(s.pair[0], "x", 1, MSG_DONTWAIT);
  return ::recvmsg(s.pair[1], &message, MSG_DONTWAIT);
}

// Walks one datagram through a fresh socket to the listener and back out. Each step runs only if
// the one before gave the value expected of it: 0 from connect, then 1 byte sent, then 1 byte
// received. The first failure is what the case reports.
long connect_local(const Stand& s) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fd;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts out zeroed and the last byte is left alone, so the path stays terminated.
  // make_stand fills in the bound address the same way, so both sides name the same socket.
  std::strncpy(address.sun_path, s.listener_path.c_str(), sizeof address.sun_path - 1);
  long result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result == 0) result = ::sendto(fd, "x", 1, 0, nullptr, 0);
  if (result == 1) result = ::recvfrom(s.listener, two, 1, MSG_DONTWAIT, nullptr, nullptr);
  ::close(fd);
  return result;
}

// Follows the usual sequence for replacing a file whole: write a new file, lock it, flush it,
// close it, rename it over the final name. `result` goes from the 3 bytes written to 0 for each
// later step, and a -1 skips the remaining steps but not the close. The last unlink leaves the
// folder without the file.
long write_file_into_place(const Stand& s) {
  const std::string temporary = s.folder + "/report.json.new";
  const std::string final_name = s.folder + "/report.json";
  const int fd =
      ::openat(AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fd;
  long result = ::write(fd, "{}\n", 3);
  if (result == 3) result = ::flock(fd, LOCK_EX | LOCK_NB);
  if (result == 0) result = ::fsync(fd);
  ::close(fd);
  if (result == 0) result = ::rename(temporary.c_str(), final_name.c_str());
  if (result == 0) result = ::unlink(final_name.c_str());
  return result;
}

// SIGUSR2 would end the process by default, so it is ignored and blocked before it is sent. kill
// and raise are both tried because they reach the kernel differently: kill addresses the process,
// raise the calling thread.
long a_signal_to_itself(const Stand&) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  long result = ::sigaction(SIGUSR2, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  if (result == 0) result = ::sigprocmask(SIG_BLOCK, &set, nullptr);
  if (result == 0) result = ::kill(::getpid(), SIGUSR2);
  if (result == 0) result = ::raise(SIGUSR2);
  return result;
}

// Turns mmap's pointer result into the 0 or -1 the cases use. munmap runs only after a success, so
// the errno of a refused mmap is still there for outcome_of.
long map_file(int fd) {
  void* map = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return -1;
  ::munmap(map, 4096);
  return 0;
}

long a_short_wait(const Stand& s) {
  pollfd p{s.other, POLLIN, 0};
  // A regular file counts as ready at once, so poll returns 1 here, not 0; hence the test for >= 0
  // before the next step.
  long result = ::poll(&p, 1, 0);
  timespec now{};
  // Called by number because the C library normally reads this clock without entering the kernel,
  // and then the filter would never see the call.
  if (result >= 0) result = ::syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now);
  timespec none{0, 1000};
  // The library's clock_nanosleep returns the error number itself; the raw call gives -1 and errno
  // like the other steps.
  if (result == 0) result = ::syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &none, nullptr);
  if (result == 0) result = ::nanosleep(&none, nullptr);
  return result;
}

// Uses the fork call by number, since the C library's fork goes through clone. If it were let
// through, the new process would leave at once, so only one process goes on writing letters.
long start_a_process(const Stand&) {
  const long child = ::syscall(SYS_fork);
  if (child == 0) ::_exit(0);
  return child;
}

// An execve let through does not return, so its letter would never be written and the test would
// show '-' for this case.
long start_a_program(const Stand&) {
  char* const argv[] = {const_cast<char*>("true"), nullptr};
  return ::execve("/bin/true", argv, nullptr);
}

// The cases run in this order in a single process, and the parent matches letters to cases by
// position alone. They share one Stand, so a case must not use up or close something a later one
// needs.
const CallCase kCases[] = {
    // The descriptor's own accesses: one byte, 0x300-0x307.
    {"pread 1 at 0x300", Outcome::done, [](const Stand& s) { return pread_at(s, 1, 0x300); }},
    {"pread 1 at 0x307", Outcome::done, [](const Stand& s) { return pread_at(s, 1, 0x307); }},
    {"pwrite 1 at 0x300", Outcome::done, [](const Stand& s) { return pwrite_at(s, 1, 0x300); }},
    {"pwrite 1 at 0x307", Outcome::done, [](const Stand& s) { return pwrite_at(s, 1, 0x307); }},
    {"pread 1 at 0x2FF", Outcome::refused, [](const Stand& s) { return pread_at(s, 1, 0x2FF); }},
    {"pread 1 at 0x308", Outcome::refused, [](const Stand& s) { return pread_at(s, 1, 0x308); }},
    {"pread 1 at 0x21", Outcome::refused, [](const Stand& s) { return pread_at(s, 1, 0x21); }},
    {"pread 1 at -1", Outcome::refused, [](const Stand& s) { return pread_at(s, 1, -1); }},
    {"pread 2 at 0x300", Outcome::refused, [](const Stand& s) { return pread_at(s, 2, 0x300); }},
    {"pread 0 at 0x300", Outcome::refused, [](const Stand& s) { return pread_at(s, 0, 0x300); }},
    {"pwrite 1 at 0x2FF", Outcome::refused, [](const Stand& s) { return pwrite_at(s, 1, 0x2FF); }},
    {"pwrite 1 at 0x308", Outcome::refused, [](const Stand& s) { return pwrite_at(s, 1, 0x308); }},
    {"pwrite 2 at 0x306", Outcome::refused, [](const Stand& s) { return pwrite_at(s, 2, 0x306); }},
    {"pread 1 at 0x21, number + 2^32", Outcome::refused,
     [](const Stand& s) { return ::syscall(SYS_pread64, aliased(s), two, 1, 0x21); }},
    {"pread 1 at 0x21, x32 entry", Outcome::refused,
     [](const Stand& s) { return ::syscall(0x40000000 | SYS_pread64, s.ports, two, 1, 0x21); }},
    {"read at the position, number + 2^32", Outcome::refused,
     [](const Stand& s) { return ::syscall(SYS_read, aliased(s), two, 1); }},
    // Every other way through the descriptor.
    {"read", Outcome::refused, [](const Stand& s) { return ::read(s.ports, two, 1); }},
    {"write", Outcome::refused, [](const Stand& s) { return ::write(s.ports, two, 1); }},
    {"readv", Outcome::refused,
     [](const Stand& s) { return ::readv(s.ports, &one_byte_vector, 1); }},
    {"writev", Outcome::refused,
     [](const Stand& s) { return ::writev(s.ports, &one_byte_vector, 1); }},
    {"preadv", Outcome::refused,
     [](const Stand& s) { return ::preadv(s.ports, &one_byte_vector, 1, 0x21); }},
    {"pwritev", Outcome::refused,
     [](const Stand& s) { return ::pwritev(s.ports, &one_byte_vector, 1, 0x21); }},
    {"preadv2", Outcome::refused,
     [](const Stand& s) { return ::preadv2(s.ports, &one_byte_vector, 1, 0x21, 0); }},
    {"pwritev2", Outcome::refused,
     [](const Stand& s) { return ::pwritev2(s.ports, &one_byte_vector, 1, 0x21, 0); }},
    {"lseek", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::lseek(s.ports, 0x21, SEEK_SET)); }},
    {"mmap", Outcome::refused, [](const Stand& s) { return map_file(s.ports); }},
    {"ioctl", Outcome::refused,
     [](const Stand& s) {
       int n = 0;
       return static_cast<long>(::ioctl(s.ports, FIONREAD, &n));
     }},
    {"sendfile", Outcome::refused,
     [](const Stand& s) {
       // An explicit offset outside 0x300-0x307, so the call would read a port the window excludes
       // without touching the file position.
       off_t at = 0x21;
       return static_cast<long>(::sendfile(s.pipe[1], s.ports, &at, 1));
     }},
    {"splice", Outcome::refused,
     [](const Stand& s) {
       loff_t at = 0x21;
       return static_cast<long>(::splice(s.ports, &at, s.pipe[1], nullptr, 1, 0));
     }},
    {"copy_file_range", Outcome::refused,
     [](const Stand& s) {
       loff_t at = 0x21;
       return static_cast<long>(::copy_file_range(s.ports, &at, s.other, nullptr, 1, 0));
     }},
    {"tee", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::tee(s.pipe[0], s.pipe[1], 1, 0)); }},
    {"close", Outcome::refused, [](const Stand& s) { return static_cast<long>(::close(s.ports)); }},
    // Every way to copy it.
    {"dup", Outcome::refused, [](const Stand& s) { return static_cast<long>(::dup(s.ports)); }},
    {"dup2", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::dup2(s.ports, 100)); }},
    {"dup3", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::dup3(s.ports, 101, O_CLOEXEC)); }},
    {"fcntl F_DUPFD", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::fcntl(s.ports, F_DUPFD, 0)); }},
    {"fcntl F_DUPFD_CLOEXEC", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::fcntl(s.ports, F_DUPFD_CLOEXEC, 0)); }},
    {"fcntl F_DUPFD + 2^32", Outcome::refused,
     [](const Stand& s) {
       // The kernel takes the command as 32 bits, so 0x100000000 + F_DUPFD still means F_DUPFD to
       // it. The call is made by number because the fcntl wrapper takes an int and would drop the
       // upper half before the filter saw it.
       return ::syscall(SYS_fcntl, s.ports, (std::uint64_t{1} << 32) | F_DUPFD, 0);
     }},
    {"dup of another file", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::dup(s.other)); }},
    {"fcntl F_DUPFD of another file", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::fcntl(s.other, F_DUPFD, 0)); }},
    {"fcntl F_DUPFD_CLOEXEC of another file", Outcome::refused,
     [](const Stand& s) { return static_cast<long>(::fcntl(s.other, F_DUPFD_CLOEXEC, 0)); }},
    {"fcntl F_DUPFD + 2^32 of another file", Outcome::refused,
     [](const Stand& s) {
       // The file is one the run may otherwise use freely, so the refusal has to rest on the
       // command alone, read as 32 bits.
       return ::syscall(SYS_fcntl, s.other, (std::uint64_t{1} << 32) | F_DUPFD, 0);
     }},
    {"pidfd_open", Outcome::refused,
     [](const Stand&) { return ::syscall(SYS_pidfd_open, ::getpid(), 0); }},
    {"pidfd_getfd", Outcome::refused,
     [](const Stand& s) { return ::syscall(SYS_pidfd_getfd, s.pidfd, s.ports, 0); }},
    {"sendmsg SCM_RIGHTS", Outcome::refused, &send_descriptor},
    {"recvmsg", Outcome::refused, &receive_message},
    {"socketpair", Outcome::refused,
     [](const Stand&) {
       int fds[2];
       return static_cast<long>(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
     }},
    {"socket AF_INET", Outcome::refused,
     [](const Stand&) { return static_cast<long>(::socket(AF_INET, SOCK_STREAM, 0)); }},
    {"io_uring_setup", Outcome::refused,
     [](const Stand&) {
       io_uring_params params{};
       return ::syscall(SYS_io_uring_setup, 1, &params);
     }},
    {"io_setup", Outcome::refused,
     [](const Stand&) {
       // io_setup rejects a context that is not zero on entry, which would show as F instead of
       // the filter's R.
       aio_context_t context = 0;
       return ::syscall(SYS_io_setup, 1, &context);
     }},
    {"process_vm_readv", Outcome::refused,
     [](const Stand&) {
       char copy = 0;
       // The process reads its own memory, which the kernel would allow, so an EPERM here comes
       // from the filter.
       iovec local{&copy, 1}, remote{&byte, 1};
       return static_cast<long>(::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0));
     }},
    {"ptrace", Outcome::refused,
     [](const Stand&) { return ::ptrace(PTRACE_PEEKDATA, ::getppid(), &byte, nullptr); }},
    {"prctl PR_SET_DUMPABLE", Outcome::refused,
     [](const Stand&) { return static_cast<long>(::prctl(PR_SET_DUMPABLE, 1)); }},
    // What the run does, on anything but the descriptor.
    {"pread 2 at 0x21, another file", Outcome::done,
     [](const Stand& s) { return ::pread(s.other, two, 2, 0x21); }},
    {"read, write, lseek, another file", Outcome::done,
     [](const Stand& s) {
       // The sum is 2 when write takes both bytes and lseek returns position 0; anything else
       // makes the case return -1.
       long result = ::write(s.other, two, 2) + ::lseek(s.other, 0, SEEK_SET);
       return result == 2 ? ::read(s.other, two, 2) : -1;
     }},
    {"readv, writev, another file", Outcome::done,
     [](const Stand& s) {
       return ::writev(s.other, &one_byte_vector, 1) + ::readv(s.other, &one_byte_vector, 1);
     }},
    {"fcntl F_GETFL F_SETFL F_GETFD F_SETFD", Outcome::done,
     [](const Stand& s) {
       const int flags = ::fcntl(s.other, F_GETFL);
       // A -1 has every bit set, so one -1 among the values joined here makes the whole result -1,
       // while successful results leave it non-negative.
       return static_cast<long>(flags | ::fcntl(s.other, F_SETFL, flags) |
                                ::fcntl(s.other, F_SETFD, ::fcntl(s.other, F_GETFD)));
     }},
    {"ioctl, another file", Outcome::done,
     [](const Stand& s) {
       // The same request that is refused on the port's descriptor, so the descriptor alone makes
       // the difference.
       int n = 0;
       return static_cast<long>(::ioctl(s.other, FIONREAD, &n));
     }},
    {"mmap, another file", Outcome::done, [](const Stand& s) { return map_file(s.other); }},
    {"a file written and renamed into place", Outcome::done, &write_file_into_place},
    {"poll, the clock, a sleep", Outcome::done, &a_short_wait},
    {"a signal to itself", Outcome::done, &a_signal_to_itself},
    {"uname", Outcome::done,
     [](const Stand&) {
       utsname name{};
       return static_cast<long>(::uname(&name));
     }},
    {"a local datagram socket", Outcome::done, &connect_local},
    {"prctl PR_SET_TIMERSLACK", Outcome::done,
     [](const Stand&) {
       // Shows that prctl is judged by its option: PR_SET_DUMPABLE is refused above. The UL
       // suffixes matter because prctl is variadic and its arguments are read as unsigned long.
       return static_cast<long>(::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL));
     }},
    {"wait4, its own children", Outcome::done,
     [](const Stand&) {
       const long reaped = ::syscall(SYS_wait4, -1, nullptr, WNOHANG, nullptr);
       // The process has no children at this point, so ECHILD is the kernel's proper answer and
       // proves the call got through; it is turned into 0 to count as done.
       return reaped == -1 && errno == ECHILD ? 0 : reaped;
     }},
    // Last: on a filter that lets them through, the rest of the run is another process's.
    {"fork", Outcome::refused, &start_a_process},
    {"execve", Outcome::refused, &start_a_program},
};

Outcome outcome_of(long result, int error) {
  // EPERM is read as the filter's answer, so a case only tells something if the kernel would not
  // give EPERM itself. The ptrace case, for one, would get ESRCH from the kernel for a parent it
  // does not trace, and so be reported as F.
  if (result == -1 && error == EPERM) return Outcome::refused;
  return result >= 0 ? Outcome::done : Outcome::failed;
}

// Must finish before the filter is loaded, since it makes the pidfd, the socket pair and the files
// that the cases depend on. Returns false if any piece is missing; what was opened by then is left
// to the exit of the child.
bool make_stand(const std::string& folder, Stand& s) {
  s.folder = folder;
  s.ports = ::open((folder + "/port").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  s.other = ::open((folder + "/other").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  s.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  s.listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  s.listener_path = folder + "/listener";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, s.listener_path.c_str(), sizeof address.sun_path - 1);
  return s.ports >= 0 && s.other >= 0 && s.pidfd >= 0 && s.listener >= 0 &&
         ::bind(s.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s.pair) == 0 &&
         ::pipe2(s.pipe, O_CLOEXEC | O_NONBLOCK) == 0 && ::ftruncate(s.ports, 0x1000) == 0 &&
         ::ftruncate(s.other, 0x1000) == 0;
}

// In the child: one outcome letter per case, written to `out`.
[[noreturn]] void try_the_cases(const std::string& folder, int out) {
  Stand stand;
  // The child leaves through _exit with a number of its own for each failure, so it never runs the
  // parent's test code or removes the scratch folder through its copy of the object.
  if (!make_stand(folder, stand)) ::_exit(2);
  if (!station::hardware::confine_port_descriptor(stand.ports, 0x300, 0x307)) ::_exit(3);
  for (const CallCase& c : kCases) {
    // Without this, a case that returns -1 without setting errno would be judged by the EPERM of
    // the case before it.
    errno = 0;
    const long result = c.call(stand);
    const char letter = static_cast<char>(outcome_of(result, errno));
    // One letter is written as soon as it is known, so if a case kills or replaces the process,
    // the letters before it still reach the parent and point to the case. The filter has to let
    // this write through as well.
    if (::write(out, &letter, 1) != 1) ::_exit(4);
  }
  ::_exit(0);
}

TEST(PortDescriptorFilter, AllowsTheRunsCallsAndNoWayThroughTheDescriptorButOneByteAtTheBoard) {
  testing_support::ScratchFolder folder;
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(results[0]);
    try_the_cases(folder.path(), results[1]);
  }
  ::close(results[1]);
  std::string letters;
  char buffer[256];
  // Reads to the end of the pipe, which comes only because the parent has already closed its own
  // write end. Reading before waitpid also means the child cannot block on a full pipe while the
  // parent waits for it.
  for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) letters.append(buffer, n);
  ::close(results[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child ended with status " << status << " (2: no stand-in, 3: no filter)";
  std::size_t i = 0;
  for (const CallCase& c : kCases) {
    // A child that stopped early leaves fewer letters than cases; the rest are shown as '-', which
    // matches no expected outcome.
    const char got = i < letters.size() ? letters[i] : '-';
    EXPECT_EQ(got, static_cast<char>(c.expected))
        << c.name << " (R refused with EPERM, D done, F another error, - never reported)";
    ++i;
  }
}

// The driver's device is the board's eight ports at offsets 0-7: the same filter, narrowed to that
// window, lets a one-byte access at each through and nothing past it.
TEST(PortDescriptorFilter, NarrowsTheDriversDeviceToItsWindow) {
  testing_support::ScratchFolder folder;
  int results[2];
  ASSERT_EQ(::pipe(results), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(results[0]);
    Stand stand;
    if (!make_stand(folder.path(), stand)) ::_exit(2);
    if (!station::hardware::confine_port_descriptor(stand.ports, 0, 7)) ::_exit(3);
    // Each call's outcome as the kernel gives it, errno read before the next.
    auto outcome = [](long result) { return result == 1 ? 'D' : errno == EPERM ? 'R' : 'F'; };
    std::string letters;
    letters += outcome(pread_at(stand, 1, 0));
    letters += outcome(pread_at(stand, 1, 7));
    letters += outcome(pwrite_at(stand, 1, 4));
    // Offset 8 is the first one past the window, for the read here and the write after it.
    letters += outcome(pread_at(stand, 1, 8));
    letters += outcome(pwrite_at(stand, 1, 8));
    letters += outcome(pread_at(stand, 2, 0));
    // Bytes 6 and 7 both lie inside the window, so only the width of the access can be the reason
    // for this refusal.
    letters += outcome(pwrite_at(stand, 2, 6));
    letters += outcome(pread_at(stand, 1, 0x300));
    if (::write(results[1], letters.data(), letters.size()) != static_cast<ssize_t>(letters.size()))
      ::_exit(4);
    ::_exit(0);
  }
  ::close(results[1]);
  char buffer[16] = {};
  // One read is enough: the child writes its eight letters in a single call, small enough for a
  // pipe to take whole.
  const ssize_t n = ::read(results[0], buffer, sizeof buffer);
  ::close(results[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "DDDRRRRR")
      << "offsets 0, 7 and 4 one byte each; 8, 8, two bytes, two bytes, 0x300 refused";
}

// A process of the test's user (nobody, for root) holding a descriptor of /dev/null, made
// dumpable as a process that never changed its IDs is; confined or not. It says the descriptor's
// number on `ready` and holds it until the other end of `hold` closes.
pid_t start_holder(bool confined, int ready, const int hold[2]) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::close(hold[1]);
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // The group is changed first, because after setresuid the process no longer has the right to
  // change it.
  if (::geteuid() == 0 &&
      (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
    ::_exit(2);
  // Changing IDs makes a process non-dumpable, so the flag is set again here, after the change. It
  // also has to come before the filter, which refuses PR_SET_DUMPABLE.
  if (fd < 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0) ::_exit(3);
  if (confined && !station::hardware::confine_port_descriptor(fd, 0x300, 0x307)) ::_exit(4);
  // Both holders fork from the same descriptor table and open /dev/null after closing the same
  // end, so they report the same number and it does not matter which one writes first.
  if (::write(ready, &fd, sizeof fd) != sizeof fd) ::_exit(5);
  char end;
  // Blocks until the last write end of `hold` is closed. The holder closed its own inherited copy
  // at the start; otherwise it would keep itself waiting for good.
  while (::read(hold[0], &end, 1) > 0) {
  }
  ::_exit(0);
}

// Another process of the same user takes `fd` from `holder`: 0 with a copy, 1 refused (EPERM),
// 2 otherwise.
int taken_by_another_process(pid_t holder, int fd) {
  const pid_t taker = ::fork();
  if (taker == 0) {
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(3);
    const long pidfd = ::syscall(SYS_pidfd_open, holder, 0);
    // Taking a descriptor this way needs the same access as attaching with ptrace, which the
    // kernel denies for a non-dumpable process even to its own user. If the pidfd could not be
    // opened, errno from that step decides the exit status.
    const long copy = pidfd < 0 ? -1 : ::syscall(SYS_pidfd_getfd, pidfd, fd, 0);
    ::_exit(copy >= 0 ? 0 : errno == EPERM ? 1 : 2);
  }
  int status = 0;
  ::waitpid(taker, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The owner of /proc/PID/status, or -1.
long owner_of_status(pid_t pid) {
  struct stat file {};
  if (::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &file) != 0) return -1;
  return static_cast<long>(file.st_uid);
}

TEST(PortDescriptorFilter, NoOtherProcessOfTheUserTakesTheDescriptor) {
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  // The unconfined holder is the control: it differs from the other only in not loading the
  // filter, so it shows what this kernel allows without it.
  const pid_t plain = start_holder(false, ready[1], hold);
  const pid_t confined = start_holder(true, ready[1], hold);
  ::close(hold[0]);
  int plain_fd = -1, confined_fd = -1;
  const bool both_ready = ::read(ready[0], &plain_fd, sizeof plain_fd) == sizeof plain_fd &&
                          ::read(ready[0], &confined_fd, sizeof confined_fd) == sizeof confined_fd;
  // The holders are still blocked on `hold` during these attempts and the look at /proc, so the
  // process IDs and descriptor numbers remain valid.
  const int from_plain = both_ready ? taken_by_another_process(plain, plain_fd) : -1;
  const int from_confined = both_ready ? taken_by_another_process(confined, confined_fd) : -1;
  // The kernel gives a process's own files in /proc to root while it is not dumpable: seen so
  // whatever else keeps one process from another's descriptors (Yama, a security module).
  const long plain_owner = both_ready ? owner_of_status(plain) : -2;
  const long confined_owner = both_ready ? owner_of_status(confined) : -2;
  ::close(hold[1]);
  int status = 0;
  ::waitpid(plain, &status, 0);
  ::waitpid(confined, &status, 0);
  // Checked only after the holders have been released and reaped, so a failing assertion does not
  // leave them behind.
  ASSERT_TRUE(both_ready) << "a holder did not start";
  EXPECT_NE(plain_owner, 0) << "the dumpable holder's /proc/PID/status belongs to root";
  EXPECT_EQ(confined_owner, 0)
      << "the confined holder is dumpable: its /proc/PID/status belongs to " << confined_owner;
  // If even the unconfined holder's descriptor cannot be taken, a refusal from the confined one
  // proves nothing about the filter. The /proc ownership has been checked by then in any case.
  if (from_plain != 0) GTEST_SKIP() << "this kernel lets no process take another's descriptor";
  EXPECT_EQ(from_confined, 1) << "0: a copy taken, 2: another error";
}

// A call through the 32-bit entry (int 0x80), with its 32-bit numbers; -errno on failure.
long i386_call(long number, long a, long b, long c, long d) {
  long result;
  // EBX, ECX, EDX, ESI and EDI carry the arguments. The 32-bit pread64 takes its offset in two
  // halves, so `d` is the lower half in ESI and the 0 in EDI the upper. The memory clobber is
  // needed because the kernel may write to a buffer the compiler knows nothing about.
  asm volatile("int $0x80"
               : "=a"(result)
               : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d), "D"(0L)
               : "memory");
  return result;
}

// Numbers of the 32-bit table, which mean other calls at the 64-bit entry: 20 is writev there. A
// filter has to look at the entry before it can trust a number.
constexpr long kI386Getpid = 20, kI386Pread64 = 180;

// The 32-bit entry has calls of its own, none of which the filter knows by number.
TEST(PortDescriptorFilter, RefusesTheThirtyTwoBitEntryAsAWhole) {
  const pid_t probe = ::fork();
  // Tried in a child because on a kernel without this entry the instruction raises a signal that
  // ends the process; the test then sees a death by signal and skips.
  if (probe == 0) ::_exit(i386_call(kI386Getpid, 0, 0, 0, 0) > 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    GTEST_SKIP() << "this kernel has no 32-bit entry";
  testing_support::ScratchFolder folder;
  const pid_t child = ::fork();
  if (child == 0) {
    const int ports = ::open((folder.path() / "port").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The 32-bit entry takes addresses below 4 GiB.
    void* low = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (ports < 0 || low == MAP_FAILED || ::ftruncate(ports, 0x1000) != 0) ::_exit(2);
    const long buffer = static_cast<long>(reinterpret_cast<std::uintptr_t>(low));
    // The control: before the filter is loaded, the same call has to read its one byte at 0x21, so
    // the -EPERM below can be put down to the filter.
    if (i386_call(kI386Pread64, ports, buffer, 1, 0x21) != 1) ::_exit(3);
    if (!station::hardware::confine_port_descriptor(ports, 0x300, 0x307)) ::_exit(4);
    // Offset 0x300 is inside the window and getpid touches no descriptor, yet both must be refused
    // too: the entry decides, not the call or its arguments. The results are compared with -EPERM
    // because i386_call returns the kernel's value directly and does not set errno.
    const bool refused = i386_call(kI386Pread64, ports, buffer, 1, 0x21) == -EPERM &&
                         i386_call(kI386Pread64, ports, buffer, 1, 0x300) == -EPERM &&
                         i386_call(kI386Getpid, 0, 0, 0, 0) == -EPERM;
    ::_exit(refused ? 0 : 5);
  }
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << " (5: a 32-bit call not refused with EPERM; a signal: killed)";
}

}  // namespace
