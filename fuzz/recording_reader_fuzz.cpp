// SPDX-License-Identifier: GPL-2.0-or-later
// The recording reader on any bytes: it reads a recording's header and entries or refuses it with
// one line of plain text, and never crashes, hangs, reads out of bounds or holds more than a line.
// The steps a replay reads hold the same accesses and records, and the same refusal after them,
// whatever the size of their parts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>

#include "replay/recording_reader.h"
#include "replay/recording_steps.h"

namespace {

void one_line(const std::string& message) {
  if (message.rfind("the recording fuzz.trace ", 0) != 0 &&
      message.rfind("cannot read the recording fuzz.trace", 0) != 0)
    __builtin_trap();
  for (unsigned char c : message)
    if (c < 0x20 || c == 0x7F) __builtin_trap();  // a message is one line of text
}

// A repeat line can stand for very many accesses; some thousands are plenty to walk its shape
// (each input is read twice).
constexpr std::size_t kEntries = 20000;

// What a reading gave, one after the other in `read`: each access (kind, port, value) and each
// record (its line from the call on).
struct Reading {
  std::string read;
  std::size_t entries = 0;
  std::string error;
  void access(char kind, std::uint16_t port, std::uint8_t value) {
    read += {kind, static_cast<char>(port >> 8), static_cast<char>(port), static_cast<char>(value)};
    ++entries;
  }
  void record(const replay::Record& record) {
    const std::string text = replay::record_text(record);
    read += text.substr(text.find(' ') + 1) + '\n';
    ++entries;
  }
  bool full() const { return entries >= kEntries; }
};

std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
  return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

Reading by_entries(replay::RecordingReader& reader) {
  Reading reading;
  try {
    while (!reading.full()) {
      const auto entry = reader.next();
      if (std::holds_alternative<std::monostate>(entry)) break;
      if (const auto* access = std::get_if<station::PortAccess>(&entry))
        reading.access(static_cast<char>(access->kind), access->port, access->value);
      else
        reading.record(std::get<replay::Record>(entry));
    }
  } catch (const std::runtime_error& bad) {
    reading.error = bad.what();
  }
  return reading;
}

Reading by_steps(replay::RecordingReader& reader, std::size_t at_least) {
  Reading reading;
  replay::Steps part;
  auto play = [&reading](const replay::Step& step) {
    for (std::uint64_t i = 0; i < step.count && !reading.full(); ++i)
      reading.access(static_cast<char>(step.kind()), step.port(), step.value());
  };
  for (;;) {
    reader.read_steps(part, at_least);
    for (std::size_t i = 0; i < part.steps.size(); ++i) {
      if (reading.full()) return reading;
      const replay::Step& step = part.steps[i];
      switch (step.kind()) {
        case replay::Step::Kind::read:
        case replay::Step::Kind::write:
          play(step);
          break;
        case replay::Step::Kind::repeat:
          if (step.index == 0 || i + step.index >= part.steps.size()) __builtin_trap();
          for (std::uint64_t round = 0; round < step.count && !reading.full(); ++round)
            for (std::uint32_t line = 1; line <= step.index; ++line) {
              if (!part.steps[i + line].is_access()) __builtin_trap();
              play(part.steps[i + line]);
            }
          i += step.index;
          break;
        case replay::Step::Kind::record:
          reading.record(part.records.at(step.index));
          break;
        case replay::Step::Kind::more:
          // Only last, after an access: the records before an access come in its part.
          if (i + 1 != part.steps.size() || i == 0 || !part.steps[i - 1].is_access())
            __builtin_trap();
          break;
        case replay::Step::Kind::end:
          return reading;
        case replay::Step::Kind::bad:
          reading.error = part.bad;
          return reading;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = open_bytes(data, size);
  if (!file) return 0;
  auto opened = replay::RecordingReader::open(file, "fuzz.trace");
  if (!opened) {
    one_line(opened.why());
    return 0;
  }
  const Reading entries = by_entries(**opened);
  if (!entries.error.empty()) one_line(entries.error);

  std::FILE* again = open_bytes(data, size);
  if (!again) return 0;
  auto reopened = replay::RecordingReader::open(again, "fuzz.trace");
  if (!reopened) __builtin_trap();
  // Parts of one step to a few: every way a part can end.
  const Reading steps = by_steps(**reopened, 1 + data[size - 1] % 4);
  if (steps.read != entries.read) __builtin_trap();
  // A reading cut short by the count may not have come to the refusal.
  if (!entries.full() && !steps.full() && steps.error != entries.error) __builtin_trap();
  return 0;
}
