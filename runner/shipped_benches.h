// SPDX-License-Identifier: GPL-2.0-or-later
// The bench files shipped with the programs, found by name. They are installed in
// share/<project>/benches beside bin/, and the build tree has the same layout with a link to the
// source tree's sim/benches, so a program finds them wherever it runs from.
#pragma once

#include <string>
#include <vector>

#include "station/result.h"

namespace runner {

struct ShippedBench {
  std::string name;  // the file name without .toml
  std::string path;
  std::string description;  // the first paragraph of the file's leading comment, on one line
};

// The shipped benches' folder for the program at this path.
std::string shipped_bench_folder(const std::string& executable);

// Every .toml file in the folder, by name; none when the folder is missing.
std::vector<ShippedBench> shipped_benches(const std::string& folder);

// What --sim=BENCH means: the path of the file BENCH when it is a path or a file here, else of the
// shipped bench of that name (with or without .toml); a command-line mistake when it names
// neither.
station::Result<std::string> choose_bench(const std::string& bench, const std::string& folder);

// The lines of --list-benches: each name with its description, in name order.
std::string bench_list_text(const std::vector<ShippedBench>& benches);

}  // namespace runner
