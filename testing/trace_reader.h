// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a --trace file back into every access it stands for, repeats and counts expanded; the
// records between them (keys, interrupts, the end) are passed over. Where a line's accesses did
// not come at steady intervals ("last T"), they are given as if they had.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/ports.h"

namespace testing_support {

// nullopt (with `error` set) when a line is not in the trace format.
std::optional<std::vector<station::PortAccess>> read_trace(std::string_view text,
                                                           std::uint64_t io_cycle_ns,
                                                           std::string& error);

}  // namespace testing_support
