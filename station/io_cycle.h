// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One ISA I/O cycle of bench time: what each port access moves the simulated bench's clock on by,
// and the step between the accesses a trace line counts.

#include <cstdint>

namespace station {

inline constexpr std::uint64_t kIoCycleNs = 1000;

}  // namespace station
