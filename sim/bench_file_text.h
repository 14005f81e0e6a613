// SPDX-License-Identifier: GPL-2.0-or-later
// The text of a bench file, read through one descriptor so that what was checked is what is read.
#pragma once

#include <string>

namespace sim {

// Refuses (BenchFileError) a folder, a device, a FIFO, a file larger than 1 MiB or one that
// cannot be opened; a file swapped for any of these between the look and the read is refused
// the same way and never waited on.
std::string read_bench_file_text(const std::string& path);

}  // namespace sim
