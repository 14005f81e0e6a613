// SPDX-License-Identifier: GPL-2.0-or-later
// Bench files: a simulated bench described in TOML (the keys are listed in docs/bench-files.md).
#pragma once

#include <string>

#include "sim/bench.h"
#include "station/result.h"

namespace sim {

// The bench the file describes; everything it leaves out is as on the board's healthy bench. Or
// the one line that says why the file cannot be used: "FILE:LINE: key 'x': what is wrong" (or
// "FILE:LINE: what is wrong" where no key can be named, as for a TOML syntax error), with what
// it quotes escaped.
station::Result<BenchConfig> load_bench_file(const std::string& path);

// The same, from text already read; `name` stands for the file in messages.
station::Result<BenchConfig> parse_bench_text(const std::string& text, const std::string& name);

}  // namespace sim
