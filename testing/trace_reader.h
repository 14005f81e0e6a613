// SPDX-License-Identifier: GPL-2.0-or-later
// Reads a --trace file's text back into every access it stands for, through the replay's reader of
// the format: repeats and counts expanded, the records between them (keys, interrupts, the end)
// passed over.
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
