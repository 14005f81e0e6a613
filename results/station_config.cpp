// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/station_config.h"

#include <toml++/toml.h>
#include <filesystem>

#include "results/settings_file.h"
#include "results/settings_text_check.h"
#include "results/user_folders.h"

namespace results {

// Finds the station's settings files and merges them into one StationConfig. The path functions
// give the system's and the user's file; read_station_config() takes a list of paths and passes
// each file's text, with the settings gathered so far, through parse_station_config(). The first
// failure ends the reading, and no partly merged settings are returned.
std::string system_config_path() {
  // Where the programs were configured to look, never worked out from where the binary is: a
  // copy or a link of a privileged program put elsewhere must not choose its own settings.
  return BENCH_SYSTEM_SETTINGS;
}

std::string user_config_path_from(const char* config_home, const char* home,
                                  const std::string& account_home, bool environment_trusted) {
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME is passed over: "conf" with a HOME of /home/a gives
  // /home/a/.config/benchstation/station.toml.
  if (environment_trusted && config_home && *config_home == '/') {
    config = config_home;
  } else if (environment_trusted && home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else if (!account_home.empty()) {
    config = std::filesystem::path(account_home) / ".config";
  } else {
    return "";
  }
  return (config / "benchstation" / "station.toml").string();
}

std::string user_config_path() {
  const bool trusted = environment_trusted();
  const char* home = trusted ? std::getenv("HOME") : nullptr;
  // The account's home is looked up only when HOME is unset, empty or not trusted.
  return user_config_path_from(trusted ? std::getenv("XDG_CONFIG_HOME") : nullptr, home,
                               home && *home ? std::string() : account_home(), trusted);
}

station::Result<StationConfig> parse_station_config(std::string_view text, const std::string& path,
                                                    StationConfig config) {
  using station::Failure;
  // This has to run before toml::parse, which must not be given text of any other shape.
  if (const auto fault = check_settings_shape(text))
    return Failure{path + ":" + std::to_string(fault->line) + ": " + fault->what};
  toml::table table;
  try {
    table = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    return Failure{path + ":" + std::to_string(error.source().begin.line) + ": " +
                   std::string(error.description())};
  }
  for (const auto& [key, node] : table) {
    const std::string name(key.str());
    const auto line = std::to_string(node.source().begin.line);
    // The slot points into this function's own copy of config, so a failure at a later key leaves
    // the caller's settings as they were.
    std::optional<std::string>* slot = name == "results" ? &config.results
                                       : name == "queue" ? &config.queue
                                                         : nullptr;
    if (!slot)
      return Failure{path + ":" + line + ": unknown key '" + name +
                     "' (the station's settings are 'results' and 'queue')"};
    if (!node.is_string())
      return Failure{path + ":" + line + ": '" + name + "' takes a string in quotes"};
    *slot = node.as_string()->get();
  }
  return config;
}

station::Result<StationConfig> read_station_config(const std::vector<std::string>& paths) {
  StationConfig config;
  for (const auto& path : paths) {
    if (path.empty()) continue;
    const auto file = read_settings_file(path, "the station's settings");
    if (!file) return file.failure();
    if (!*file) continue;
    // A key the file does not name keeps its earlier value: if the first file sets both keys and
    // the second only queue, results still comes from the first. The moved-from config is refilled
    // below before it is used again.
    auto read = parse_station_config(**file, path, std::move(config));
    if (!read) return read;
    config = std::move(*read);
  }
  return config;
}

}  // namespace results
