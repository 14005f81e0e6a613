// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/manual_page.h"

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace station {
namespace {

std::string for_the_shell(const std::string& path) {
  if (path.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
      std::string::npos)
    return path;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote in the path closes the string, adds
  // an escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string documentation_line(const std::string& name, const std::string& executable) {
  if (!executable.empty()) {
    // Two steps up from the executable, then into man: /b/bin/prog gives /b/man/prog.1.
    const auto page =
        std::filesystem::path(executable).parent_path().parent_path() / "man" / (name + ".1");
    // With an error code to fill, a failed lookup counts as no page instead of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(page, error))
      return "Full documentation: man -l " + for_the_shell(page.lexically_normal().string()) + "\n";
  }
  return "Full documentation: man " + name + "\n";
}

std::string running_executable(const std::string& fallback) {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string's length comes from n.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return fallback;
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace station
