// SPDX-License-Identifier: GPL-2.0-or-later
// A FILE that throws its bytes away and counts them (trace sizes without a disk).
#pragma once

#include <cstdint>
#include <cstdio>

namespace perf {

// `bytes` grows by every byte written; it must outlive the FILE.
std::FILE* open_counting_file(std::uint64_t& bytes);

}  // namespace perf
