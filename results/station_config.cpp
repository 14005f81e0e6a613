// SPDX-License-Identifier: GPL-2.0-or-later
#include "results/station_config.h"

#include <sys/stat.h>

#include <toml++/toml.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace results {

// Works out where the system's and the user's settings files lie, and merges the files it is given
// into one StationConfig. The two path functions only build names; whether a file exists is found
// out when read_station_config opens it. The order of the list decides which key wins, so the
// system's path has to come before the user's. An empty path, which user_config_path gives when
// the environment names no folder, is skipped there.
std::string system_config_path() {
  // The installed tree's own: /etc for programs in /usr/bin, PREFIX/etc for PREFIX/bin, so a tree
  // installed elsewhere (or moved) brings its settings along, as it does its benches.
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/etc/benchstation/station.toml";
  // Drops the program's name and its folder: /opt/bench/bin/tool gives /opt/bench, and so
  // /opt/bench/etc/benchstation/station.toml.
  const auto prefix = executable.parent_path().parent_path();
  const auto folder = prefix == "/usr" ? std::filesystem::path("/etc") : prefix / "etc";
  return (folder / "benchstation" / "station.toml").string();
}

std::string user_config_path() {
  std::filesystem::path config;
  // A relative XDG_CONFIG_HOME is ignored, as if unset, and HOME decides.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    return "";
  }
  return (config / "benchstation" / "station.toml").string();
}

// Keys are stored as they are met, so after an error `config` may already hold some of them.
std::string read_station_config(const std::vector<std::string>& paths, StationConfig& config) {
  for (const auto& path : paths) {
    if (path.empty()) continue;
    std::ifstream file(path);
    if (!file) {
      // ENOTDIR, where a part of the path is a file and not a folder, also means there is no such
      // file.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return "cannot read the station's settings " + path + ": " + std::strerror(errno);
    }
    std::stringstream text;
    text << file.rdbuf();
    toml::table table;
    try {
      table = toml::parse(text.str(), path);
    } catch (const toml::parse_error& error) {
      return path + ":" + std::to_string(error.source().begin.line) + ": " +
             std::string(error.description());
    }
    for (const auto& [key, node] : table) {
      const std::string name(key.str());
      const auto line = std::to_string(node.source().begin.line);
      // Points at the field the key fills, or at nothing for an unknown key, so that a misspelt
      // one is reported instead of ignored.
      std::optional<std::string>* slot = name == "results" ? &config.results
                                         : name == "queue" ? &config.queue
                                                           : nullptr;
      if (!slot)
        return path + ":" + line + ": unknown key '" + name +
               "' (the station's settings are 'results' and 'queue')";
      if (!node.is_string()) return path + ":" + line + ": '" + name + "' takes a string in quotes";
      *slot = node.as_string()->get();
    }
  }
  return "";
}

}  // namespace results
