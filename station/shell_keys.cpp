// SPDX-License-Identifier: GPL-2.0-or-later
#include "station/shell_keys.h"

namespace station {

std::string shell_bytes(const std::vector<std::uint8_t>& unread) {
  std::string bytes;
  for (std::size_t i = 0; i < unread.size(); ++i) {
    if (unread[i] == 0) {
      ++i;  // the scan code is no key of its own, whatever its value
      continue;
    }
    bytes += static_cast<char>(unread[i]);
  }
  return bytes;
}

}  // namespace station
