// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the board sits on the PC: eight I/O ports from 0x300 and interrupt line 5, the settings
// its jumpers leave as shipped. Every room that needs the window (the simulated slot and boards,
// the real ports, the recorders, the replay and a board run's recording header, the interrupt's
// set-up) reads it here.

#include <cstdint>
#include <cstdio>
#include <string>

namespace station {

struct BoardWindow {
  static constexpr std::uint16_t kFirstPort = 0x300;
  static constexpr std::uint16_t kPortCount = 8;
  static constexpr std::uint16_t kLastPort = kFirstPort + kPortCount - 1;
  static constexpr int kIrq = 5;

  static constexpr bool holds(std::uint16_t port) {
    return port >= kFirstPort && port <= kLastPort;
  }

  // "0x300-0x307", as the operator's messages name the window.
  static std::string ports_text() {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X-0x%X", unsigned{kFirstPort}, unsigned{kLastPort});
    return text;
  }
};

}  // namespace station
