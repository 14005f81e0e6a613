// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls behind the real board's ports, gathered so that tests can stand in for them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "station/result.h"

namespace station::hardware {

struct System {
  // -1 with errno set on failure, like the calls they stand for.
  int (*ioperm)(unsigned long first, unsigned long count, int turn_on);
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t size, off_t offset);
  // The processor's port instructions; only valid once ioperm has granted the port.
  std::uint8_t (*inb)(std::uint16_t port);
  void (*outb)(std::uint16_t port, std::uint8_t value);
  // What /sys/kernel/security/lockdown says ("none [integrity] confidentiality"); empty when the
  // kernel has no lockdown.
  std::string (*lockdown)();
  // Narrows a /dev/port descriptor to ports first..last for good, or says why not.
  Result<Done> (*confine_port_descriptor)(int fd, std::uint16_t first, std::uint16_t last);
};

const System& linux_system();
// The system the real board uses: linux_system() unless a test put its own in.
const System& current_system();
// nullptr puts linux_system() back.
void set_system(const System* system);

}  // namespace station::hardware
