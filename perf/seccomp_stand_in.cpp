// SPDX-License-Identifier: GPL-2.0-or-later
// For counting a confined replay's instructions under valgrind, which has no seccomp(2): loaded
// with LD_PRELOAD into that one process (perf/run_instructions.sh), it answers libseccomp's
// seccomp(2) calls as a kernel that has it would, and loads no filter. Everything else the
// confinement does, libseccomp's making of the filter included, runs as shipped, so the count is
// the shipped program's but for the one system call. Never installed, never linked by a program.
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <dlfcn.h>
#include <cerrno>
#include <cstdarg>

namespace {

long seccomp_answer(long operation, void* argument) {
  switch (operation) {
    case SECCOMP_SET_MODE_FILTER:  // loaded, as far as the process can tell
    case SECCOMP_GET_ACTION_AVAIL:
      if (argument) return 0;
      errno = EFAULT;
      return -1;
    default:  // libseccomp's probe of the call: an invalid request, as the kernel answers it
      errno = EINVAL;
      return -1;
  }
}

}  // namespace

extern "C" long syscall(long number, ...) {
  va_list list;
  va_start(list, number);
  long arguments[6];
  for (long& argument : arguments) argument = va_arg(list, long);
  va_end(list);
  if (number == SYS_seccomp)
    return seccomp_answer(arguments[0], reinterpret_cast<void*>(arguments[2]));
  using Syscall = long (*)(long, ...);
  static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  return next(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
              arguments[5]);
}
