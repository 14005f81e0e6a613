// SPDX-License-Identifier: GPL-2.0-or-later
// The station's own settings for what its runs keep, so that an operator types nothing: a TOML
// file, the system's (SYSCONFDIR/benchstation/station.toml, fixed when the programs are
// configured: /etc/benchstation/station.toml for the package) and then the user's
// ($XDG_CONFIG_HOME/benchstation/station.toml, ~/.config/... without it), whose keys win. Each is
// read only as a trusted file (results/settings_file.h).
//
//   results = "postgresql://results.line/benchstation"   # or a SQLite file's path
//   queue = "/var/lib/benchstation/queue.sqlite"          # where unsent runs wait (the user's)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/result.h"

namespace results {

struct StationConfig {
  std::optional<std::string> results;
  std::optional<std::string> queue;
};

std::string system_config_path();
// Empty when this user has no home to hold it.
std::string user_config_path();

// The same from the values given: XDG_CONFIG_HOME, HOME and the password database's home (each
// may be null or empty); the first two count only where the environment is trusted.
std::string user_config_path_from(const char* config_home, const char* home,
                                  const std::string& account_home, bool environment_trusted);

// Reads the files in order, a later one's keys replacing an earlier one's; a file that is not
// there is skipped. Fails with the one line naming the file (and the line and key, or what the
// file is and why it is not trusted).
station::Result<StationConfig> read_station_config(const std::vector<std::string>& paths);

// One file's text, named `path` in the lines, over the keys already read in `config`.
station::Result<StationConfig> parse_station_config(std::string_view text, const std::string& path,
                                                    StationConfig config = {});

}  // namespace results
