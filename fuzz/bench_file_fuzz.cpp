// SPDX-License-Identifier: GPL-2.0-or-later
// The bench-file reader on any text: it accepts a bench or refuses it with one line of plain
// text, and never crashes, hangs or reads out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/bench_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = sim::parse_bench_text(text, "fuzz.toml");
  if (read) return 0;
  const std::string& message = read.why();
  if (message.rfind("fuzz.toml:", 0) != 0) __builtin_trap();
  for (unsigned char c : message)
    if (c < 0x20 || c == 0x7F) __builtin_trap();  // a message is one line of text
  return 0;
}
