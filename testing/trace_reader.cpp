// SPDX-License-Identifier: GPL-2.0-or-later
#include "testing/trace_reader.h"

#include <sstream>

namespace testing_support {
namespace {

// A line as written: an access, with its count, or a repeat of the lines above.
struct Line {
  std::uint64_t time_ns = 0;
  bool repeat = false;
  station::PortAccess access{};
  std::uint64_t count = 1;  // an access: how many; a repeat: how many more times
  std::size_t group = 0;    // a repeat: how many lines above
};

std::optional<Line> parse(const std::string& text) {
  std::istringstream in(text);
  Line line;
  std::string what;
  if (!(in >> line.time_ns >> what)) return std::nullopt;
  if (what == "repeat") {
    std::string count;
    line.repeat = true;
    if (!(in >> line.group >> count) || count.size() < 2 || count[0] != 'x') return std::nullopt;
    line.count = std::stoull(count.substr(1));
  } else {
    if (what != "R" && what != "W") return std::nullopt;
    std::string port, value, count;
    if (!(in >> port >> value) || port.size() != 4 || value.size() != 2) return std::nullopt;
    line.access = {line.time_ns,
                   what == "R" ? station::PortAccess::Kind::read : station::PortAccess::Kind::write,
                   static_cast<std::uint16_t>(std::stoul(port, nullptr, 16)),
                   static_cast<std::uint8_t>(std::stoul(value, nullptr, 16))};
    if (in >> count) {
      if (count.size() < 2 || count[0] != 'x') return std::nullopt;
      line.count = std::stoull(count.substr(1));
    }
  }
  std::string rest;
  if (in >> rest) return std::nullopt;
  return line;
}

void expand_access(const Line& line, std::uint64_t shift_ns, std::uint64_t io_cycle_ns,
                   std::vector<station::PortAccess>& out) {
  for (std::uint64_t i = 0; i < line.count; ++i) {
    auto access = line.access;
    access.time_ns += shift_ns + i * io_cycle_ns;
    out.push_back(access);
  }
}

}  // namespace

std::optional<std::vector<station::PortAccess>> read_trace(std::string_view text,
                                                           std::uint64_t io_cycle_ns,
                                                           std::string& error) {
  std::vector<station::PortAccess> accesses;
  std::vector<Line> lines;  // the access lines written since the last repeat
  std::istringstream in{std::string(text)};
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (raw.starts_with("#")) continue;
    auto line = parse(raw);
    if (!line || (line->repeat && (line->group == 0 || line->group > lines.size()))) {
      error = "line " + std::to_string(number) + ": " + raw;
      return std::nullopt;
    }
    if (!line->repeat) {
      expand_access(*line, 0, io_cycle_ns, accesses);
      lines.push_back(*line);
      continue;
    }
    const std::size_t first = lines.size() - line->group;
    const std::uint64_t shift_ns = line->time_ns - lines[first].time_ns;
    for (std::uint64_t k = 1; k <= line->count; ++k)
      for (std::size_t i = first; i < lines.size(); ++i)
        expand_access(lines[i], k * shift_ns, io_cycle_ns, accesses);
    lines.clear();
  }
  return accesses;
}

}  // namespace testing_support
