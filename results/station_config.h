// SPDX-License-Identifier: GPL-2.0-or-later
// The station's own settings for what its runs keep, so that an operator types nothing: a TOML
// file, the system's (/etc/benchstation/station.toml for programs in /usr/bin, PREFIX/etc/... for
// PREFIX/bin) and then the user's
// ($XDG_CONFIG_HOME/benchstation/station.toml, ~/.config/... without it), whose keys win.
//
//   results = "postgresql://results.line/benchstation"   # or a SQLite file's path
//   queue = "/var/lib/benchstation/queue.sqlite"          # where unsent runs wait
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace results {

struct StationConfig {
  std::optional<std::string> results;
  std::optional<std::string> queue;
};

std::string system_config_path();
std::string user_config_path();

// Reads the files in order, a later one's keys replacing an earlier one's; a file that is not
// there is skipped. Returns the one-line error naming the file, line and key; empty when good.
std::string read_station_config(const std::vector<std::string>& paths, StationConfig& config);

}  // namespace results
