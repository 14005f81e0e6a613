// SPDX-License-Identifier: GPL-2.0-or-later
// The /dev/port descriptor kept after the privileges are dropped reaches every port of the PC, and
// the driver's device is the board's whole. A seccomp filter narrows the process to the calls its
// run makes from there on, and the descriptor to a one-byte pread or pwrite at the board's ports
// (for the driver's device, its offsets 0-7): no other call on it, and no way to copy it
// (dup, fcntl, pidfd_getfd, SCM_RIGHTS) or read through it otherwise. Refused calls fail with
// EPERM. The process is made non-dumpable, so no other process of the operator can take it.
#pragma once

#include <cstdint>
#include <string>

#include "station/result.h"

namespace station::hardware {

// The positions first_port..last_port of `fd`, for this process and every thread it has, for good.
// In place, or the line that says why not.
Result<Done> confine_port_descriptor(int fd, std::uint16_t first_port, std::uint16_t last_port);

// The same allow-list for a run that holds no port (a replay), so that what it reads can do no
// more than a run on the board could. In place, or the line that says why not.
Result<Done> confine_without_ports();

}  // namespace station::hardware
