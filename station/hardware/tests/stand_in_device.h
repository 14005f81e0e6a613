// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for a UIO device: a socket pair whose far end plays the kernel's part.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace hardware_test {

// The kernel's side of a UIO device: sends counts, receives the unmask writes.
class StandInDevice {
 public:
  StandInDevice() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds) == 0) {
      program_end_ = fds[0];
      kernel_end_ = fds[1];
    }
  }
  ~StandInDevice() {
    if (kernel_end_ >= 0) close(kernel_end_);
    if (program_end_ >= 0) close(program_end_);
  }
  // The program's end, which UioInterrupt takes over.
  int take_program_end() { return std::exchange(program_end_, -1); }
  // From any thread.
  void send_count(std::uint32_t count) { ASSERT_EQ(write(kernel_end_, &count, sizeof count), 4); }
  void send_bytes(const void* data, std::size_t size) {
    ASSERT_EQ(write(kernel_end_, data, size), static_cast<ssize_t>(size));
  }
  // The unmask writes received so far, each checked to be the 4-byte value 1.
  int unmasks() {
    int seen = 0;
    std::int32_t value = 0;
    for (ssize_t n; (n = read(kernel_end_, &value, sizeof value)) > 0; ++seen) {
      EXPECT_EQ(n, 4);
      EXPECT_EQ(value, 1);
    }
    return seen;
  }
  void hang_up() { close(std::exchange(kernel_end_, -1)); }

 private:
  int program_end_ = -1;
  int kernel_end_ = -1;
};

}  // namespace hardware_test
