// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's body as a replay plays it, decoded from its lines once and in order: each access
// line once with its count, each repeat as its rounds and a copy of the lines it plays again, and
// each record in its place. An access holds no time: the replay answers the accesses in their
// order, and when the program makes them is the program's own doing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/record_lines.h"
#include "station/ports.h"

namespace replay {

struct Step {
  // An access's kind is its letter in the file; whatever else a step is has the high bit set.
  enum class Kind : std::uint8_t {
    read = 'R',
    write = 'W',
    repeat = 0x80,  // the `index` lines that follow it, played `count` rounds more
    record,         // Steps::records[index], before the access that follows it
    more,           // the steps go on in the next part the reader decodes
    end,            // the file ends here
    bad,            // the file cannot be read on from here: Steps::bad says why
  };
  // What an access is matched by: its port and kind, port | kind << 16 (its value is apart).
  static constexpr std::uint32_t key(Kind kind, std::uint16_t port) {
    return std::uint32_t{port} | std::uint32_t{static_cast<std::uint8_t>(kind)} << 16;
  }
  static constexpr Step access_of(Kind kind, std::uint16_t port, std::uint8_t value,
                                  std::uint64_t count) {
    return {count, key(kind, port), value};
  }
  static constexpr Step mark(Kind kind, std::uint32_t index = 0, std::uint64_t count = 0) {
    return {count, key(kind, 0), index};
  }

  Kind kind() const { return static_cast<Kind>(match >> 16); }
  bool is_access() const { return (match & 0x00800000) == 0; }
  std::uint16_t port() const { return static_cast<std::uint16_t>(match); }
  // An access's value (read or written).
  std::uint8_t value() const { return static_cast<std::uint8_t>(index); }
  station::PortAccess::Kind access_kind() const {
    return static_cast<station::PortAccess::Kind>(static_cast<char>(kind()));
  }

  std::uint64_t count;  // an access: how many times in a row; a repeat: its rounds
  std::uint32_t match;  // key(): the kind and, for an access, its port
  std::uint32_t index;  // an access: its value; a repeat: the lines of its group; a record: its
                        // place in Steps::records
};

// One part of a recording's steps, as RecordingReader::read_steps decodes it.
struct Steps {
  std::vector<Step> steps;  // the last is more, end or bad
  std::vector<Record> records;
  std::string bad;  // why the recording cannot be read past a bad step, in one line
};

}  // namespace replay
