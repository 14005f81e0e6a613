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
  bool record = false;      // a key, an interrupt, the end: no access, and no repeat reaches past
};

bool parse_count(const std::string& word, std::uint64_t& count) {
  if (word.size() < 2 || word[0] != 'x') return false;
  count = std::stoull(word.substr(1));
  return true;
}

std::optional<Line> parse(const std::string& text) {
  std::istringstream in(text);
  Line line;
  std::string what;
  if (!(in >> line.time_ns >> what)) return std::nullopt;
  if (what == "key" || what == "keys-closed" || what == "interrupt" || what == "bound" ||
      what == "screen" || what == "end") {
    line.record = true;
    return line;
  }
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // " last T" ends a line whose accesses did not come at steady intervals: its last one's time.
  if (words.size() >= 2 && words[words.size() - 2] == "last") words.resize(words.size() - 2);
  if (what == "repeat") {
    line.repeat = true;
    if (words.size() != 2 || !parse_count(words[1], line.count)) return std::nullopt;
    line.group = std::stoul(words[0]);
    return line;
  }
  if ((what != "R" && what != "W") || words.size() < 2 || words.size() > 3 ||
      words[0].size() != 4 || words[1].size() != 2)
    return std::nullopt;
  line.access = {line.time_ns,
                 what == "R" ? station::PortAccess::Kind::read : station::PortAccess::Kind::write,
                 static_cast<std::uint16_t>(std::stoul(words[0], nullptr, 16)),
                 static_cast<std::uint8_t>(std::stoul(words[1], nullptr, 16))};
  if (words.size() == 3 && !parse_count(words[2], line.count)) return std::nullopt;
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
    if (raw.starts_with("#") || raw.starts_with("format ") || raw.starts_with("program ") ||
        raw.starts_with("option "))
      continue;
    auto line = parse(raw);
    if (!line || (line->repeat && (line->group == 0 || line->group > lines.size()))) {
      error = "line " + std::to_string(number) + ": " + raw;
      return std::nullopt;
    }
    if (line->record) {
      lines.clear();
      continue;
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
