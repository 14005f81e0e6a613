// SPDX-License-Identifier: GPL-2.0-or-later
// A digest of the 80x25 screen and its cursor: equal digests, the same screen.
#pragma once

#include <string>

#include "station/screen.h"

namespace replay {

// Sixteen lower-case hexadecimal digits (FNV-1a over every cell, then the cursor).
std::string screen_digest(const station::Screen& screen);

}  // namespace replay
