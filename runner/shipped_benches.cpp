// SPDX-License-Identifier: GPL-2.0-or-later
#include "runner/shipped_benches.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "station/escaped_text.h"

namespace runner {
namespace fs = std::filesystem;

namespace {

// Finds the bench files installed with the programs, picks the one a user asks for, and formats
// their list. The folder is worked out from the executable's path, then either searched for one
// name or read whole into records sorted by name, which the list text prints in the order given.
// Nothing is cached, so each call sees the folder as it is then.
constexpr const char* kExtension = ".toml";

// Joins the lines at the top of the file that start with '#': "# Relay board" then "# with a stuck
// bit" gives "Relay board with a stuck bit". A file that can't be opened, or that starts with
// anything else, gives an empty text.
std::string leading_comment_paragraph(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::string text;
  while (std::getline(in, line) && line.rfind('#', 0) == 0) {
    const auto start = line.find_first_not_of("# ");
    if (start == std::string::npos) break;  // an empty comment line ends the paragraph
    if (!text.empty()) text += ' ';
    text += line.substr(start);
  }
  return text;
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string shipped_bench_folder(const std::string& executable) {
  return (fs::path(executable).parent_path() / BENCH_SHIPPED_BENCHES_FROM_BIN)
      .lexically_normal()
      .string();
}

std::vector<ShippedBench> shipped_benches(const std::string& folder) {
  std::vector<ShippedBench> benches;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const fs::path& path = entry.path();
    if (path.extension() != kExtension || !is_file(path)) continue;
    benches.push_back({path.stem().string(), path.string(), leading_comment_paragraph(path)});
  }
  std::sort(benches.begin(), benches.end(),
            [](const ShippedBench& a, const ShippedBench& b) { return a.name < b.name; });
  return benches;
}

station::Result<std::string> choose_bench(const std::string& bench, const std::string& folder) {
  std::error_code error;
  // A slash settles it without looking at the disk. symlink_status does not follow links, so a
  // dangling link here still wins over a shipped bench of the same name.
  if (bench.find('/') != std::string::npos || fs::exists(fs::symlink_status(bench, error))) {
    return bench;
  }
  // The extension is added first: "relay" tries relay.toml, then relay; "relay.toml" tries
  // relay.toml.toml, then relay.toml.
  for (const std::string& name : {bench + kExtension, bench}) {
    const fs::path shipped = fs::path(folder) / name;
    if (is_file(shipped)) return shipped.string();
  }
  return station::Failure{.why = "no bench file '" + bench +
                                 "' here and no shipped bench of that name; "
                                 "--list-benches names the shipped ones",
                          .usage = true};
}

std::string bench_list_text(const std::vector<ShippedBench>& benches) {
  // A file name or comment can hold anything: shown escaped, as in every message.
  std::vector<std::string> names;
  std::size_t width = 0;
  for (const auto& bench : benches) {
    names.push_back(station::escaped(bench.name));
    // Measured after escaping, since that is the text printed and it can be longer than the name.
    width = std::max(width, names.back().size());
  }
  std::string text;
  for (std::size_t i = 0; i < benches.size(); ++i) {
    text += names[i];
    if (!benches[i].description.empty()) {
      text +=
          std::string(width - names[i].size() + 2, ' ') + station::escaped(benches[i].description);
    }
    text += '\n';
  }
  return text;
}

}  // namespace runner
