// SPDX-License-Identifier: GPL-2.0-or-later
// The station's settings reader on any text: it takes the two keys or refuses the file with one
// line of plain text that names it, and never crashes, hangs or reads out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "results/station_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = results::parse_station_config(text, "fuzz.toml");
  if (read) return 0;
  const std::string& error = read.why();
  if (error.rfind("fuzz.toml:", 0) != 0) __builtin_trap();
  for (unsigned char c : error)
    if (c < 0x20 || c == 0x7F) __builtin_trap();  // a line on the operator's screen
  return 0;
}
