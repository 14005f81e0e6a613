// SPDX-License-Identifier: GPL-2.0-or-later
// The recording reader on any bytes: it reads a recording's header and entries or refuses it with
// one line of plain text, and never crashes, hangs, reads out of bounds or holds more than a line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>

#include "replay/recording_reader.h"

namespace {

void one_line(const std::string& message) {
  if (message.rfind("the recording fuzz.trace ", 0) != 0 &&
      message.rfind("cannot read the recording fuzz.trace", 0) != 0)
    __builtin_trap();
  for (unsigned char c : message)
    if (c < 0x20 || c == 0x7F) __builtin_trap();  // a message is one line of text
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!file) return 0;
  auto opened = replay::RecordingReader::open(file, "fuzz.trace");
  if (!opened) {
    one_line(opened.why());
    return 0;
  }
  replay::RecordingReader& reader = **opened;
  // A repeat line can stand for very many accesses; a few million are plenty to walk its shape.
  std::uint64_t entries = 0;
  try {
    while (!std::holds_alternative<std::monostate>(reader.next()) && ++entries < 100000) {
    }
  } catch (const std::runtime_error& bad) {
    one_line(bad.what());
  }
  return 0;
}
