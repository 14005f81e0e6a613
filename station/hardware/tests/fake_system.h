// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the system calls behind the board's ports: records every call, fails on request.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "station/hardware/system.h"

namespace hardware_test {

struct PortCall {
  char kind;  // 'i' inb, 'o' outb, 'r' pread, 'w' pwrite (of /dev/port, or of the driver's device
              // at its offset)
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortCall&) const = default;
};

struct IopermCall {
  unsigned long first, count;
  int turn_on;
  unsigned effective_uid;  // who asked
};

struct FakeState {
  int ioperm_errno = 0;  // 0: ioperm succeeds
  int open_errno = 0;    // 0: /dev/port opens as kDevPortFd
  // 0: the driver's device opens as kDriverFd; by default the machine has no driver.
  int driver_open_errno = ENOENT;
  std::string lockdown;
  std::uint8_t port_value = 0x5A;  // what every read returns
  int pread_errno = 0;             // 0: /dev/port reads work
  int pwrite_errno = 0;            // 0: /dev/port writes work
  std::vector<IopermCall> ioperm_calls;
  std::vector<std::string> opened;
  std::vector<int> closed;
  std::vector<PortCall> port_calls;
  struct Confinement {
    int fd;
    std::uint16_t first, last;
    unsigned effective_uid;
    bool operator==(const Confinement&) const = default;
  };
  std::vector<Confinement> confined;
  std::string confine_error;      // what confining says; empty: it works
  bool real_confinement = false;  // the real filter on kDevPortFd, for the rest of the process
};

inline constexpr int kDevPortFd = 42;
inline constexpr int kDriverFd = 43;

// The one fake, reset by each test through FakeSystemScope.
FakeState& fake();
const station::hardware::System& fake_system();

class FakeSystemScope {
 public:
  FakeSystemScope();
  ~FakeSystemScope();
};

}  // namespace hardware_test
