// SPDX-License-Identifier: GPL-2.0-or-later
// Bench files: a simulated bench described in TOML (the keys are listed in docs/bench-files.md).
#pragma once

#include <string>

#include "sim/bench.h"
#include "sim/bench_file_error.h"

namespace sim {

// The bench the file describes; everything it leaves out is as on the board's healthy bench.
BenchConfig load_bench_file(const std::string& path);

// The same, from text already read; `name` stands for the file in messages.
BenchConfig parse_bench_text(const std::string& text, const std::string& name);

}  // namespace sim
