// SPDX-License-Identifier: GPL-2.0-or-later
// The /dev/port descriptor kept after the privileges are dropped reaches every port of the PC; a
// seccomp filter narrows it to the board's: a one-byte pread or pwrite at the board's ports, and
// nothing else on that descriptor (no read, write, seek, mapping, duplicate or close that would
// let its number be reused).
#pragma once

#include <cstdint>
#include <string>

namespace station::hardware {

// For this process and every thread and child it has or makes, for good. Empty when in place,
// else why not (one line).
std::string confine_port_descriptor(int fd, std::uint16_t first_port, std::uint16_t last_port);

}  // namespace station::hardware
