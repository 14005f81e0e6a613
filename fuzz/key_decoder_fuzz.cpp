// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal key decoder on any byte stream, split anywhere into bursts: every key it gives is
// whole (a 0 is always followed by its second code) and it never holds more than a key's bytes.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "station/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  station::KeyDecoder decoder;
  std::deque<std::uint8_t> keys;
  // The first byte says where the input pauses (a flush): after every Nth byte.
  const std::size_t burst = size > 0 ? data[0] % 16 + 1 : 1;
  for (std::size_t i = 1; i < size; ++i) {
    decoder.feed(data[i], keys);
    if (i % burst == 0) decoder.flush(keys);
  }
  decoder.flush(keys);
  if (decoder.pending()) __builtin_trap();
  if (keys.size() > 2 * size + 2) __builtin_trap();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != 0) continue;
    if (i + 1 == keys.size()) __builtin_trap();  // a first code without its second
    ++i;
  }
  return 0;
}
