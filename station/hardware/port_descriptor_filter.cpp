// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/hardware/port_descriptor_filter.h"

#include <fcntl.h>
#include <seccomp.h>

#include <cerrno>
#include <cstring>

namespace station::hardware {
namespace {

class Filter {
 public:
  Filter() : context_(seccomp_init(SCMP_ACT_ALLOW)) {}
  ~Filter() {
    if (context_) seccomp_release(context_);
  }
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  bool made() const { return context_ != nullptr; }
  scmp_filter_ctx get() const { return context_; }

 private:
  scmp_filter_ctx context_;
};

}  // namespace

std::string confine_port_descriptor(int fd, std::uint16_t first_port, std::uint16_t last_port) {
  Filter filter;
  if (!filter.made()) return "cannot confine /dev/port: seccomp is not available";
  const auto refuse = SCMP_ACT_ERRNO(EPERM);
  const auto on_fd = static_cast<scmp_datum_t>(fd);
  int error = 0;
  auto rule = [&](int syscall, unsigned count, const scmp_arg_cmp* conditions) {
    if (error == 0)
      error = seccomp_rule_add_array(filter.get(), refuse, syscall, count, conditions);
  };
  // pread/pwrite on the descriptor: one byte, at a board port, or nothing.
  for (int syscall : {SCMP_SYS(pread64), SCMP_SYS(pwrite64)}) {
    const scmp_arg_cmp not_one_byte[] = {SCMP_A0(SCMP_CMP_EQ, on_fd), SCMP_A2(SCMP_CMP_NE, 1)};
    const scmp_arg_cmp below[] = {SCMP_A0(SCMP_CMP_EQ, on_fd),
                                  SCMP_A3(SCMP_CMP_LT, scmp_datum_t{first_port})};
    const scmp_arg_cmp above[] = {SCMP_A0(SCMP_CMP_EQ, on_fd),
                                  SCMP_A3(SCMP_CMP_GT, scmp_datum_t{last_port})};
    rule(syscall, 2, not_one_byte);
    rule(syscall, 2, below);
    rule(syscall, 2, above);
  }
  // Every other way to reach through the descriptor, the descriptor as the first argument.
  for (int syscall :
       {SCMP_SYS(read),     SCMP_SYS(write),           SCMP_SYS(readv),    SCMP_SYS(writev),
        SCMP_SYS(preadv),   SCMP_SYS(pwritev),         SCMP_SYS(preadv2),  SCMP_SYS(pwritev2),
        SCMP_SYS(lseek),    SCMP_SYS(ioctl),           SCMP_SYS(dup),      SCMP_SYS(dup2),
        SCMP_SYS(dup3),     SCMP_SYS(close),           SCMP_SYS(sendfile), SCMP_SYS(splice),
        SCMP_SYS(tee),      SCMP_SYS(copy_file_range), SCMP_SYS(fchmod),   SCMP_SYS(ftruncate),
        SCMP_SYS(fallocate)}) {
    const scmp_arg_cmp first[] = {SCMP_A0(SCMP_CMP_EQ, on_fd)};
    rule(syscall, 1, first);
  }
  // ... or as another argument.
  const scmp_arg_cmp mapped[] = {SCMP_A4(SCMP_CMP_EQ, on_fd)};
  rule(SCMP_SYS(mmap), 1, mapped);
  for (int syscall : {SCMP_SYS(sendfile), SCMP_SYS(copy_file_range), SCMP_SYS(splice)}) {
    const scmp_arg_cmp second[] = {SCMP_A1(SCMP_CMP_EQ, on_fd)};
    const scmp_arg_cmp third[] = {SCMP_A2(SCMP_CMP_EQ, on_fd)};
    rule(syscall, 1, syscall == SCMP_SYS(sendfile) ? second : third);
  }
  const scmp_arg_cmp duplicate[] = {SCMP_A0(SCMP_CMP_EQ, on_fd), SCMP_A1(SCMP_CMP_EQ, F_DUPFD)};
  const scmp_arg_cmp duplicate_cloexec[] = {SCMP_A0(SCMP_CMP_EQ, on_fd),
                                            SCMP_A1(SCMP_CMP_EQ, F_DUPFD_CLOEXEC)};
  rule(SCMP_SYS(fcntl), 2, duplicate);
  rule(SCMP_SYS(fcntl), 2, duplicate_cloexec);
  const scmp_arg_cmp range[] = {SCMP_A0(SCMP_CMP_LE, on_fd), SCMP_A1(SCMP_CMP_GE, on_fd)};
  rule(SCMP_SYS(close_range), 2, range);
  // Requests through a ring would pass no system call of their own.
  rule(SCMP_SYS(io_uring_setup), 0, nullptr);
  if (error == 0) error = seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1);
  if (error == 0) error = seccomp_load(filter.get());
  if (error != 0)
    return std::string("cannot confine /dev/port to the board's ports: ") + std::strerror(-error);
  return "";
}

}  // namespace station::hardware
