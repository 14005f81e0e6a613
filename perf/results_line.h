// SPDX-License-Identifier: GPL-2.0-or-later
// A test line's months of runs, made up for the results benchmarks: twenty stations, the three
// programs, boards retested after a failure, faults on a few channels. The same every time (a
// fixed seed).
#pragma once

#include <cstddef>
#include <string>

#include "results/database.h"

namespace perf {

// Writes `runs` runs into `database` (its schema made), a thousand to a transaction.
void fill_line(results::Database& database, std::size_t runs);

// One relaytest16 run as a fast run reports it: the report a recording writes.
std::string fast_run_report(const std::string& dut = "SN-0042");

}  // namespace perf
