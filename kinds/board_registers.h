// SPDX-License-Identifier: GPL-2.0-or-later
// The board's registers the recordings read, at its fixed base.
#pragma once

#include <cstdint>

#include "station/board_window.h"

namespace kinds {

constexpr std::uint16_t kBase = station::BoardWindow::kFirstPort;
constexpr std::uint16_t kRelaysLow = kBase + 0, kInputsLow = kBase + 1, kTtl = kBase + 3,
                        kRelaysHigh = kBase + 4, kInputsHigh = kBase + 5;

}  // namespace kinds
